/*
 * Runs sodium_init on the first call and answers later calls from its remembered result.
 */
#include "support/sodium_ready.hpp"

#include <sodium.h>

namespace vantorix {

Status ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, so only negative codes are
  // failures.
  static const int code = sodium_init();
  if (code < 0) return fail("libsodium could not be initialised");
  return {};
}

}  // namespace vantorix
