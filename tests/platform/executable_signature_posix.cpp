/*
 * Follows one file through successive signings and checks the verdict after each: unsigned, signed
 * by the release tool, signed with the second listed key, then with a key made on the spot. The
 * steps build on each other, since each signs the file as the last one left it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/test_publisher.hpp"
#include "platform/appended_signature.hpp"
#include "platform/executable_signature.hpp"
#include "platform/whole_files.hpp"
#include "release_channel/release_signature.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

// The test build trusts two publisher keys, as an updater does while the signing key is
// replaced; the release tool's signature is the one the check reads.
TEST(PlatformSignature, TrustsEveryListedPublisherKeyAndNoOther) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = scratch.path() / "VantorixUpdater";
  // The literal is split because a hex escape takes every hex digit that follows, and "E" would be
  // one of them.
  platform::write_file(file, "\x7f" "ELF" + std::string(4096, '\x90')).value();
  ASSERT_FALSE(platform::verify_platform_signature(file).has_value());

  const auto sign = testing::run_release_tool(
      scratch.path(), {"sign-executable", "--key", testing::test_publisher_private_key_path().string(), file.string()});
  ASSERT_EQ(sign.status, 0) << sign.err;
  EXPECT_TRUE(platform::verify_platform_signature(file).has_value());

  ASSERT_TRUE(append_executable_signature(file, testing::test_second_publisher_seed_hex()).has_value());
  EXPECT_TRUE(platform::verify_platform_signature(file).has_value());

  const release_channel::ReleaseKeyPair unlisted = release_channel::generate_release_key_pair().value();
  ASSERT_TRUE(append_executable_signature(file, unlisted.seed_hex).has_value());
  // The file carried listed signatures a moment ago; they must not vouch for it once an unlisted
  // key has signed.
  const Status verified = platform::verify_platform_signature(file);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().to_string(), "Windows updater signature is not trusted");
}

}  // namespace
}  // namespace vantorix::platform
