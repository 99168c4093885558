#pragma once

#include <string>
#include <string_view>

namespace vantorix::testing {

// The 64-byte detached signature of `bytes` by the test release key, the private half of
// the first key the test build trusts (tests/fixtures/test-updater-private.key).
std::string sign_with_test_key(std::string_view bytes);
// The same by the second key the test build trusts (tests/fixtures/test-updater-second-private.key).
std::string sign_with_second_test_key(std::string_view bytes);

// The signature with L, the order of the base point, added to its S: the same scalar
// modulo L, which a lenient verifier accepts, but no longer canonical.
std::string with_non_canonical_s(std::string signature);

// The signature with R replaced by the identity point, a point of small order.
std::string with_small_order_r(std::string signature);

}  // namespace vantorix::testing
