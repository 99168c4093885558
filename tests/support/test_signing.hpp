#pragma once

#include <string>
#include <string_view>

namespace vantorix::testing {

// The 64-byte detached signature of `bytes` by the test release key, the private half of
// the key the test build trusts (tests/fixtures/test-updater-private.key).
std::string sign_with_test_key(std::string_view bytes);

}  // namespace vantorix::testing
