#pragma once

#include "support/error.hpp"

namespace vantorix::frontends {

// Window mode: clears what killed updater activations left, hands over to the stable
// updater copy when `bootstrap` (started without arguments) finds that this process is not
// it, cleans old self-update staging, then decodes the built-in icon and runs the launcher
// window until it closes. Success also when the stable copy was started in its place.
Status run_launcher_window(bool bootstrap);

}  // namespace vantorix::frontends
