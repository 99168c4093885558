#pragma once

#include "support/error.hpp"
#include "update_options.hpp"

namespace vantorix::frontends {

// The headless front end: check, then report (check-only) or install and launch, with
// fixed lines on standard output.
Status run_console(const UpdateOptions& options);

}  // namespace vantorix::frontends
