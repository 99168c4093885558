#include <gtest/gtest.h>

#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "platform/executable_signature.hpp"

namespace vantorix::self_update {
namespace {

// Authenticode names the publisher by its certificate: a valid signature by one the system
// does not trust is refused like none.
TEST(PlatformSignature, RefusesAValidSignatureOfAnUntrustedPublisher) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_signature_chain_check;
  const Status verified = platform::verify_platform_signature(VANTORIX_OTHER_PUBLISHER_UPDATER);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().to_string(), "Windows updater signature is not trusted");
}

}  // namespace
}  // namespace vantorix::self_update
