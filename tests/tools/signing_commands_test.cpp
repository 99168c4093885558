/*
 * Runs the release tool's keygen, sign and verify commands in scratch directories and checks the
 * exit status, the output text and the files left behind. The first test carries one key pair
 * through all three commands: keygen writes it, sign puts a signature beside the manifest, and
 * verify accepts that signature, then refuses it once the manifest has changed. The later tests
 * cover agreement with the fixture key, keygen's refusal to replace a file, and the split between
 * status 1 for failed work and status 2 for bad arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_signing.hpp"
#include "platform/file.hpp"
#include "platform/whole_files.hpp"
#include "release_channel/release_signature.hpp"
#include "support/key_id.hpp"
#include "support/text.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;
using testing::run_release_tool;

// Accepts exactly 64 lower-case hex digits and one newline. The first character outside the digits
// must sit at index 64, where the newline is, so a stray character or an upper-case digit gives a
// smaller index and fails.
bool is_hex_line(const std::string& text) {
  return text.size() == 65 && text.back() == '\n' &&
         text.find_first_not_of("0123456789abcdef") == 64;
}

TEST(SigningCommands, KeygenSignAndVerifyRoundTrip) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path private_key = scratch.path() / "release.key";
  const fs::path public_key = scratch.path() / "release.pub";
  const fs::path manifest = scratch.path() / "latest.json";
  ASSERT_TRUE(platform::write_file(manifest, "{\"release\": \"1\"}\n").has_value());

  const auto keygen = run_release_tool(scratch.path(), {"keygen", "--out-private", private_key.string(),
                                                        "--out-public", public_key.string()});
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  const std::string private_text = platform::read_file(private_key).value();
  // Kept with its newline, which ends the first line of the expected output below; substr(0, 64)
  // drops it where the bare key is needed.
  const std::string public_hex = platform::read_file(public_key).value();
  // The private key file names its kind above the seed; the public one stays bare.
  ASSERT_TRUE(private_text.starts_with("vantorix release private key\n")) << private_text;
  // Everything after the heading must be one hex line, so a third line in the file would fail
  // here.
  EXPECT_TRUE(is_hex_line(private_text.substr(private_text.find('\n') + 1)));
  EXPECT_TRUE(is_hex_line(public_hex));
  if (testing::files_carry_permission_bits()) {
    EXPECT_EQ(fs::status(private_key).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  // The public key and its id; the seed is never printed.
  EXPECT_EQ(keygen.out, public_hex + "release key id " + key_id(public_hex.substr(0, 64)) + "\n");
  EXPECT_EQ(keygen.err, "");

  const auto sign = run_release_tool(scratch.path(), {"sign", "--key", private_key.string(), manifest.string()});
  ASSERT_EQ(sign.status, 0) << sign.err;
  // The signature's name is the whole file name plus .sig, here latest.json.sig, and its content
  // is 64 raw bytes rather than hex text.
  const std::string signature = platform::read_file(manifest.string() + ".sig").value();
  ASSERT_EQ(signature.size(), 64u);
  // The signature is exactly what the updater's own check accepts.
  EXPECT_TRUE(release_channel::verify_release_signature(public_hex.substr(0, 64), "{\"release\": \"1\"}\n", signature,
                                                       "")
                  .has_value());

  const auto verify =
      run_release_tool(scratch.path(), {"verify", "--public-key", public_hex.substr(0, 64), manifest.string()});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "signature is valid, by key " + key_id(public_hex.substr(0, 64)) + "\n");

  // One more space before the newline leaves the JSON value the same, but the signature covers
  // bytes, so the .sig file written above no longer matches.
  ASSERT_TRUE(platform::write_file(manifest, "{\"release\": \"1\"} \n").has_value());
  const auto tampered =
      run_release_tool(scratch.path(), {"verify", "--public-key", public_hex.substr(0, 64), manifest.string()});
  EXPECT_EQ(tampered.status, 1);
  EXPECT_EQ(tampered.err, "verify " + quoted_literal(manifest.string()) +
                              ": release manifest signature is invalid: Ed25519 signature verification failed; "
                              "--public-key gives keys " +
                              key_id(public_hex.substr(0, 64)) + "\n");
}

TEST(SigningCommands, SignUsesTheKeyFileFormatOfTheTestFixtures) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = scratch.path() / "latest.json";
  ASSERT_TRUE(platform::write_file(file, "manifest bytes").has_value());
  const auto sign = run_release_tool(
      scratch.path(), {"sign", "--key", std::string(VANTORIX_SOURCE_DIR) + "/tests/fixtures/test-updater-private.key",
                       file.string()});
  ASSERT_EQ(sign.status, 0) << sign.err;
  // Ed25519 signing is deterministic, so two signers with the same key and bytes must agree
  // exactly. Comparing inside EXPECT_TRUE keeps the raw signature bytes out of a failure message.
  EXPECT_TRUE(platform::read_file(file.string() + ".sig").value() == testing::sign_with_test_key("manifest bytes"));
}

TEST(SigningCommands, KeygenNeverOverwritesAKeyFile) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path existing = scratch.path() / "existing";
  ASSERT_TRUE(platform::write_file(existing, "keep me").has_value());
  const fs::path fresh = scratch.path() / "fresh";

  const auto over_private = run_release_tool(scratch.path(), {"keygen", "--out-private", existing.string(),
                                                              "--out-public", fresh.string()});
  EXPECT_EQ(over_private.status, 1);
  // The same creation is tried here to get this system's wording for a file that already exists,
  // since that text differs between platforms.
  const std::string exists_text = testing::failure_text(platform::File::create_new(existing, true));
  EXPECT_EQ(over_private.err, "write private key " + quoted_literal(existing.string()) + ": " + exists_text + "\n");
  EXPECT_FALSE(fs::exists(fresh));

  // The roles are now swapped: the private path is free and the public one is taken. This relies
  // on the check above that fresh does not exist yet.
  const auto over_public = run_release_tool(scratch.path(), {"keygen", "--out-private", fresh.string(),
                                                             "--out-public", existing.string()});
  EXPECT_EQ(over_public.status, 1);
  EXPECT_EQ(over_public.err, "write public key " + quoted_literal(existing.string()) + ": " + exists_text + "\n");
  EXPECT_FALSE(fs::exists(fresh));  // no private key is left without its public half
  EXPECT_EQ(platform::read_file(existing).value(), "keep me");
}

TEST(SigningCommands, FailuresAndUsageErrors) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path file = scratch.path() / "latest.json";
  ASSERT_TRUE(platform::write_file(file, "x").has_value());
  // Sixty-four hex digits have the shape of a key, so the run gets as far as looking for the
  // signature file, which was not made.
  const std::string key(64, 'a');

  const auto no_signature = run_release_tool(scratch.path(), {"verify", "--public-key", key, file.string()});
  EXPECT_EQ(no_signature.status, 1);
  EXPECT_EQ(no_signature.err,
            "verify " + quoted_literal(file.string()) + ": read " + quoted_literal(file.string() + ".sig") + ": " + testing::missing_file_text(file.string() + ".sig") + "\n");

  const fs::path bad_key = scratch.path() / "bad.key";
  ASSERT_TRUE(platform::write_file(bad_key, "not hex\n").has_value());
  const auto sign = run_release_tool(scratch.path(), {"sign", "--key", bad_key.string(), file.string()});
  EXPECT_EQ(sign.status, 1);
  EXPECT_EQ(sign.err, "read private key " + quoted_literal(bad_key.string()) +
                          ": decode private key: invalid hexadecimal text\n");
  EXPECT_FALSE(fs::exists(file.string() + ".sig"));

  // One rejected command line and the whole of the error output it must give.
  struct Usage {
    std::vector<std::string> arguments;
    const char* line;
  };
  const char* keygen_usage =
      "usage: vantorix-release keygen [--kind release|publisher] --out-private FILE --out-public FILE\n";
  // The argument lists in turn lack an option, repeat one, name an unknown kind, leave out the
  // key, leave out the file, and give verify the option that belongs to sign. Status 2 sets them
  // apart from the failures above, where the arguments were well formed.
  for (const Usage& usage : {
           Usage{{"keygen", "--out-private", "a"}, keygen_usage},
           Usage{{"keygen", "--out-private", "a", "--out-private", "b"}, keygen_usage},
           Usage{{"keygen", "--kind", "manifest", "--out-private", "a", "--out-public", "b"}, keygen_usage},
           Usage{{"sign", file.string()}, "usage: vantorix-release sign --key PRIVATE-KEY-FILE FILE\n"},
           Usage{{"verify", "--public-key", key}, "usage: vantorix-release verify --public-key HEX[,HEX...] [--now YYYY-MM-DDTHH:MM:SSZ] FILE\n"},
           Usage{{"verify", "--key", key, file.string()}, "usage: vantorix-release verify --public-key HEX[,HEX...] [--now YYYY-MM-DDTHH:MM:SSZ] FILE\n"},
       }) {
    const auto outcome = run_release_tool(scratch.path(), usage.arguments);
    EXPECT_EQ(outcome.status, 2) << usage.line;
    EXPECT_EQ(outcome.err, usage.line);
  }
}

}  // namespace
}  // namespace vantorix
