// A Status dropped by its caller: this must not build.
#include "support/error.hpp"

namespace {

vantorix::Status check() { return vantorix::fail("not good"); }

}  // namespace

void drops_status() { check(); }
