#include <gtest/gtest.h>

#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "platform/executable_signature.hpp"

namespace vantorix::self_update {
namespace {

// The test build pins two publisher certificates, as during a certificate renewal: the
// updaters signed by either are trusted, the same updater signed validly by a third
// publisher is not. Wine checks no chain, so there the refusal is the pin's alone.
TEST(PlatformSignature, TrustsThePinnedPublishersAndRefusesAValidSignatureOfAnother) {
  for (const char* pinned : {VANTORIX_UPDATER_EXECUTABLE, VANTORIX_NEXT_PUBLISHER_UPDATER}) {
    const Status verified = platform::verify_platform_signature(pinned);
    EXPECT_TRUE(verified.has_value()) << pinned << ": " << verified.error().to_string();
  }
  const Status verified = platform::verify_platform_signature(VANTORIX_OTHER_PUBLISHER_UPDATER);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().to_string(), "Windows updater signature is not trusted");
}

}  // namespace
}  // namespace vantorix::self_update
