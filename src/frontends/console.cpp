#include "frontends/console.hpp"

namespace vantorix::frontends {

Status run_console(const UpdateOptions&) { return fail("console mode is not available yet"); }

}  // namespace vantorix::frontends
