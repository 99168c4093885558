#pragma once

#include "support/error.hpp"

namespace vantorix::frontends {

// Window mode: decodes the built-in icon and runs the launcher window until it closes.
// `bootstrap` is true when the program was started without arguments.
Status run_launcher_window(bool bootstrap);

}  // namespace vantorix::frontends
