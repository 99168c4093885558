#pragma once

#include "records/update_options.hpp"
#include "support/error.hpp"

namespace vantorix::frontends {

// The headless front end: check, then report (check-only) or install and launch, with
// fixed lines on standard output.
Status run_console(const UpdateOptions& options);

}  // namespace vantorix::frontends
