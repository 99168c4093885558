#pragma once

#include "support/error.hpp"

namespace vantorix {

// Initialises libsodium once per process; "libsodium could not be initialised" otherwise.
Status ensure_sodium();

}  // namespace vantorix
