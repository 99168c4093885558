/*
 * Covers signatures appended to an executable's own bytes, from signing to the checks made by this
 * updater and by version 1 updaters. Most tests write a sample body, sign it in place and then
 * alter it, sign it again or check it against other keys. The check has three outcomes that must
 * stay distinct: trusted, not trusted, and an error when a given key is itself unusable. The last
 * tests run the platform check on built updaters and drive signing and verification through the
 * release tool's command line.
 */
#include "platform/appended_signature.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_publisher.hpp"
#include "harness/version1_signature.hpp"
#include "platform/executable_signature.hpp"
#include "platform/whole_files.hpp"
#include "release_channel/release_signature.hpp"
#include "support/text.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

// Size of one trailer. With body as the length of the signed bytes, the version 2 trailer starts
// at body and the version 1 trailer at body + trailer.
constexpr std::size_t trailer = appended_signature_trailer_size;

// Executable-like bytes that contain every byte value, and the test publisher's key.
std::string sample_bytes() {
  // Split in two because a hex escape takes as many hex digits as follow, and the E of "ELF" is
  // one.
  std::string bytes = "\x7f" "ELF";
  // 7 and 256 have no common factor, so the values repeat only after all 256 have occurred. The
  // sample is 5,004 bytes long.
  for (int round = 0; round < 5000; ++round) bytes += static_cast<char>(round * 7 % 256);
  return bytes;
}

// Lets tests write the keys as a braced list. The span points into that list, which lives until
// the call is over.
Result<bool> trusted_by(const fs::path& file, std::initializer_list<std::string_view> keys) {
  return has_trusted_appended_signature(file, std::span(keys.begin(), keys.size()));
}

// The file must exist before it is signed, since signing works on it in place.
fs::path signed_sample(const fs::path& directory) {
  const fs::path file = directory / "VantorixUpdater.exe";
  platform::write_file(file, sample_bytes()).value();
  append_executable_signature(file, testing::test_publisher_seed_hex()).value();
  return file;
}

// A signed file is the body, the version 2 trailer and the version 1 trailer. This updater
// checks version 2; updaters in players' hands check the outermost version 1 trailer.
TEST(AppendedSignature, TrustsOnlyTheUntouchedSignedBytes) {
  // Each change gets a fresh copy of the signed file, and the two flags are the verdicts expected
  // from the two generations of updater.
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool trusted;
    bool trusted_by_version1_updater;
  };
  const std::size_t body = sample_bytes().size();
  // The version 1 signature covers the body and the version 2 trailer, so any change to either
  // breaks it. The version 2 signature does not cover what follows it: spoiling the version 1
  // signature bytes or removing that trailer whole leaves version 2 trusted. A trailer is found by
  // its place at the end of the file, so even one added byte after or between the trailers makes
  // both checks fail. An empty file, or one with only the trailers left, is untrusted rather than
  // an error.
  const std::vector<Case> cases = {
      {"as signed", [](std::string&) {}, true, true},
      {"a byte of the body changed", [](std::string& b) { b[100] ^= 1; }, false, false},
      {"the first byte changed", [](std::string& b) { b[0] ^= 0x40; }, false, false},
      {"the last byte of the body changed", [&](std::string& b) { b[body - 1] ^= 1; }, false, false},
      {"a version 2 signature byte changed", [&](std::string& b) { b[body + 3] ^= 1; }, false, false},
      {"a version 1 signature byte changed", [&](std::string& b) { b[body + trailer + 3] ^= 1; }, true, false},
      {"the version 1 trailer removed", [&](std::string& b) { b.resize(body + trailer); }, true, false},
      {"both trailers removed", [&](std::string& b) { b.resize(body); }, false, false},
      {"the version 2 trailer removed from under the version 1 trailer",
       [&](std::string& b) { b.erase(body, trailer); }, false, false},
      {"the version 2 trailer's magic made version 1", [&](std::string& b) { b[body + trailer - 1] = '1'; }, false, false},
      {"last byte of the magic cut off", [](std::string& b) { b.pop_back(); }, false, false},
      {"a byte appended after the trailers", [](std::string& b) { b += '\0'; }, false, false},
      {"a byte inserted before the trailers", [&](std::string& b) { b.insert(body, 1, 'x'); }, false, false},
      {"a byte inserted between the trailers", [&](std::string& b) { b.insert(body + trailer, 1, 'x'); }, false, false},
      {"version 2 covered length one short",
       [&](std::string& b) { b[body + 64] = static_cast<char>(b[body + 64] - 1); }, false, false},
      {"version 1 covered length one short",
       [&](std::string& b) { b[body + trailer + 64] = static_cast<char>(b[body + trailer + 64] - 1); }, false, false},
      {"only the trailers", [&](std::string& b) { b.erase(0, body); }, false, false},
      {"empty file", [](std::string& b) { b.clear(); }, false, false},
  };
  TempDir scratch = testing::make_scratch_dir();
  const std::string signed_bytes = platform::read_file(signed_sample(scratch.path())).value();
  // The offsets used in the cases hold only if signing adds exactly the two trailers and leaves
  // the body as it was, so both are checked first.
  ASSERT_EQ(signed_bytes.size(), body + appended_signatures_size);
  EXPECT_EQ(signed_bytes.substr(0, body), sample_bytes());
  const std::string key = testing::test_publisher_public_key_hex();
  for (const Case& c : cases) {
    std::string bytes = signed_bytes;
    c.change(bytes);
    const fs::path file = scratch.path() / "candidate";
    platform::write_file(file, bytes).value();
    const Result<bool> trusted = trusted_by(file, {key});
    // Tells "no" from "could not check": a damaged file must give a result holding false, not an
    // error.
    ASSERT_TRUE(trusted.has_value()) << c.name << ": " << trusted.error().to_string();
    EXPECT_EQ(*trusted, c.trusted) << c.name;
    EXPECT_EQ(testing::trusted_by_version1_updater(file, key), c.trusted_by_version1_updater) << c.name;
  }
}

TEST(AppendedSignature, UnreadableFilesAreNotTrusted) {
  TempDir scratch = testing::make_scratch_dir();
  // A path that does not exist and a directory; both must come back as plain false.
  for (const fs::path& file : {scratch.path() / "missing", scratch.path()}) {
    const Result<bool> trusted = trusted_by(file, {testing::test_publisher_public_key_hex()});
    ASSERT_TRUE(trusted.has_value()) << file;
    EXPECT_FALSE(*trusted) << file;
  }
}

TEST(AppendedSignature, AnyKeyOfTheListMayHaveSigned) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = signed_sample(scratch.path());
  const std::string other = release_channel::generate_release_key_pair().value().public_key_hex;
  // The signature is intact here, but its key is not on the list.
  EXPECT_EQ(trusted_by(file, {other}).value(), false);
  // The right key is second, so the check must go on after a key that does not match.
  EXPECT_EQ(trusted_by(file, {other, testing::test_publisher_public_key_hex()}).value(), true);
  // With no keys nothing can be trusted, and that too is an answer rather than an error.
  EXPECT_EQ(trusted_by(file, {}).value(), false);
}

TEST(AppendedSignature, AKeyThatIsNoCurvePointMeansTheCheckCannotRun) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = signed_sample(scratch.path());
  // One key is too short, one is not hexadecimal, and the last is well-formed hex that fails as a
  // curve point.
  for (const std::string_view key : {std::string_view("00"), std::string_view("not hex"),
                                     std::string_view("0200000000000000000000000000000000000000000000000000000000000000")}) {
    // The key that did sign the file stands first, yet the result is still an error: a match must
    // not hide an unusable key further down the list.
    const Result<bool> trusted = trusted_by(file, {testing::test_publisher_public_key_hex(), key});
    ASSERT_FALSE(trusted.has_value()) << key;
    EXPECT_EQ(trusted.error().to_string(), "publisher public key is invalid");
  }
}

TEST(AppendedSignature, SigningAgainReplacesBothTrailers) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = signed_sample(scratch.path());
  const release_channel::ReleaseKeyPair other = release_channel::generate_release_key_pair().value();
  ASSERT_TRUE(append_executable_signature(file, other.seed_hex).has_value());
  // The size stays that of one signing, so the old trailers were taken off before the new ones
  // went on. Had they been kept, the old trailers would count as body and the file would grow each
  // time.
  EXPECT_EQ(fs::file_size(file), sample_bytes().size() + appended_signatures_size);
  EXPECT_EQ(platform::read_file(file).value().substr(0, sample_bytes().size()), sample_bytes());
  EXPECT_EQ(trusted_by(file, {other.public_key_hex}).value(), true);
  EXPECT_TRUE(testing::trusted_by_version1_updater(file, other.public_key_hex));
  // The earlier signer's key must no longer match, as nothing of its signature is left.
  EXPECT_EQ(trusted_by(file, {testing::test_publisher_public_key_hex()}).value(), false);

  // Four hex digits are only two bytes. The seed is refused without harm to the file, which the
  // last check confirms by finding the previous signature still trusted.
  const Status bad_seed = append_executable_signature(file, "abcd");
  ASSERT_FALSE(bad_seed.has_value());
  EXPECT_EQ(bad_seed.error().to_string(), "private key has the wrong length");
  EXPECT_EQ(trusted_by(file, {other.public_key_hex}).value(), true);
}

// An executable signed by an earlier release tool has one version 1 trailer, which this
// updater does not take; signing it again gives it both, over the same body.
TEST(AppendedSignature, AnExecutableSignedWithVersion1OnlyIsSignedAgainWithBoth) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = scratch.path() / "VantorixUpdater.exe";
  platform::write_file(file, sample_bytes()).value();
  const std::string key = testing::test_publisher_public_key_hex();
  testing::sign_as_version1_tool(file, testing::test_publisher_seed_hex());
  ASSERT_TRUE(testing::trusted_by_version1_updater(file, key));
  // A lone version 1 trailer counts as not signed for this updater, even though the key is right.
  EXPECT_EQ(trusted_by(file, {key}).value(), false);

  ASSERT_TRUE(append_executable_signature(file, testing::test_publisher_seed_hex()).has_value());
  EXPECT_EQ(platform::read_file(file).value().substr(0, sample_bytes().size()), sample_bytes());
  // The old trailer must be recognised and removed although no version 2 trailer lies under it;
  // otherwise the file would be larger by one trailer.
  EXPECT_EQ(fs::file_size(file), sample_bytes().size() + appended_signatures_size);
  EXPECT_EQ(trusted_by(file, {key}).value(), true);
  EXPECT_TRUE(testing::trusted_by_version1_updater(file, key));
}

TEST(PlatformSignature, TrustsTheSignedTestBuildsAndNothingElse) {
  // The two paths are macros set by the build and name updaters that are already signed.
  EXPECT_TRUE(platform::verify_platform_signature(VANTORIX_UPDATER_EXECUTABLE).has_value());
  EXPECT_TRUE(platform::verify_platform_signature(VANTORIX_NEXT_UPDATER_EXECUTABLE).has_value());

  TempDir scratch = testing::make_scratch_dir();
  // Spaces, brackets and quotes mean something to shells and wildcard matching, so the path has to
  // reach the platform's check literally.
  const fs::path unsigned_copy = scratch.path() / "unsigned VantorixUpdater [1] 'x'.exe";
  testing::copy_without_signature(VANTORIX_UPDATER_EXECUTABLE, unsigned_copy);
  const fs::path tampered_copy = scratch.path() / "tampered.exe";
  std::string bytes = platform::read_file(VANTORIX_UPDATER_EXECUTABLE).value();
  // Flips one bit in the middle and keeps the size, so that only a check of the contents can
  // notice.
  bytes[bytes.size() / 2] ^= 1;
  platform::write_file(tampered_copy, bytes).value();
  // Unsigned, altered and absent files all have to give the same message.
  for (const fs::path& file : {unsigned_copy, tampered_copy, scratch.path() / "missing.exe"}) {
    const Status verified = platform::verify_platform_signature(file);
    ASSERT_FALSE(verified.has_value()) << file;
    EXPECT_EQ(verified.error().to_string(), "Windows updater signature is not trusted");
  }
}

TEST(ExecutableSigningCommands, SignAndVerifyAsTheUpdaterChecks) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = scratch.path() / "VantorixUpdater.exe";
  platform::write_file(file, sample_bytes()).value();
  const std::string key = testing::test_publisher_public_key_hex();

  const auto unsigned_verify = testing::run_release_tool(scratch.path(), {"verify-executable", "--public-key", key, file.string()});
  // Status 1 means the command ran and failed; status 2, further down, is kept for wrong usage.
  EXPECT_EQ(unsigned_verify.status, 1);
  EXPECT_EQ(unsigned_verify.err, "verify executable " + quoted_literal(file.string()) + ": executable signature is not trusted\n");

  // The second round signs a file that is already signed. The size check after the loop then shows
  // that repeating the command adds nothing.
  for (int round = 0; round < 2; ++round) {
    const auto sign = testing::run_release_tool(
        scratch.path(), {"sign-executable", "--key", testing::test_publisher_private_key_path().string(), file.string()});
    ASSERT_EQ(sign.status, 0) << sign.err;
  }
  EXPECT_EQ(fs::file_size(file), sample_bytes().size() + appended_signatures_size);
  EXPECT_TRUE(testing::trusted_by_version1_updater(file, key));
  const auto verify = testing::run_release_tool(scratch.path(), {"verify-executable", "--public-key", key, file.string()});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "executable signature is valid\n");

  // Without --key the command must stop at its usage text and not try to sign.
  const auto usage = testing::run_release_tool(scratch.path(), {"sign-executable", file.string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "usage: vantorix-release sign-executable --key PRIVATE-KEY-FILE FILE\n");
  const auto missing = testing::run_release_tool(
      scratch.path(), {"sign-executable", "--key", testing::test_publisher_private_key_path().string(),
                       (scratch.path() / "missing").string()});
  EXPECT_EQ(missing.status, 1);
  // The reason comes from the system and differs between platforms, so the expected text is taken
  // from a helper instead of being written out.
  EXPECT_EQ(missing.err, "sign executable " + quoted_literal((scratch.path() / "missing").string()) + ": " +
                             testing::missing_file_text(scratch.path() / "missing") + "\n");
}

}  // namespace
}  // namespace vantorix::platform
