#pragma once

#include "support/error.hpp"
#include "update_options.hpp"

namespace vantorix::frontends {

// The headless front end: runs the update check, the installation and the game launch
// that the options ask for, printing its progress on standard output. Returns the
// failure chain for the caller to report.
Status run_console(const UpdateOptions& options);

}  // namespace vantorix::frontends
