/*
 * Runs the release tool's validate-manifest command on manifests assembled from JSON text and
 * compares exit status and output word for word. Small builders nest a package inside a manifest,
 * and the tests splice in fields that add a part or break a rule. Accepted manifests print the
 * chosen package with status 0, refused ones print a single failure chain with status 1, and a
 * wrong number of files prints the usage with status 2. A separate test adds the options that
 * bring in signing keys, a release host and an already published release.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_settings.hpp"
#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_signing.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "support/key_id.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

// Starts at -1, a status that none of the tests expects.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

ToolRun run_release_tool(const fs::path& dir, const std::vector<std::string>& arguments) {
  const testing::ToolOutcome run = testing::run_release_tool(dir, arguments);
  return {run.status, run.out, run.err};
}

// Judged at a fixed time, so that expiries are decided the same way on every run.
ToolRun validate(const fs::path& dir, std::string_view manifest) {
  // The same latest.json is overwritten on each call, so the cases of a test can share one
  // directory.
  const fs::path file = dir / "latest.json";
  EXPECT_TRUE(platform::write_file(file, manifest).has_value());
  return run_release_tool(dir, {"validate-manifest", file.string(), "--now", "2026-06-01T00:00:00Z"});
}

// Two different digests show in the output which one came from the package and which from the
// payload.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

// The extra text goes in after the artifacts array and must bring its own leading comma. The
// sequence is always 4, which the published sequence 5 further down is chosen to exceed.
std::string manifest_with(const std::string& artifacts, const std::string& extra = "") {
  return R"({"schema_version": 2, "sequence": 4, "release": "0.6.0", "artifacts": [)" + artifacts + "]" + extra + "}";
}

// As in manifest_with, extra must start with a comma, here to add fields inside the package
// object. The URL is relative, so it names no host for a host check to judge.
std::string package(const std::string& platform, const std::string& filename, const std::string& extra = "") {
  return R"({"platform": ")" + platform + R"(", "filename": ")" + filename + R"(", "url": "packages/)" + filename +
         R"(", "size": 1234, "sha256": ")" + digest_a + "\"" + extra + "}";
}

TEST(ValidateManifestCommand, PrintsTheChosenWindowsPackage) {
  TempDir dir = testing::make_scratch_dir();
  // The macOS package comes first and must be passed over; of the two Windows packages the earlier
  // one wins, so second.zip must not appear in the output.
  const ToolRun plain = validate(dir.path(), manifest_with(package("macos-arm64", "mac.zip") + "," +
                                                       package("windows-x64", "game.zip") + "," +
                                                       package("windows-x64", "second.zip")));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "release: 0.6.0\nsequence: 4\nfilename: game.zip\nurl: packages/game.zip\nsize: 1234\nsha256: " +
                           digest_a + "\n");
  EXPECT_EQ(plain.err, "");

  // The payload belongs to the game package, while the updaters and the expiry below belong to the
  // manifest; the two texts are spliced in at different levels.
  const std::string payload =
      R"(, "payload": {"kind": "electron-tree", "executable": "bin/game.exe", "tree_sha256": ")" + digest_b + "\"}";
  const std::string updaters =
      R"(, "updater_version": "0.5.0", "updaters": [)" + package("windows-x64", "updater.exe") + "]";
  // The expiry lies a month after the fixed time that validate passes, so this manifest is still
  // current on every run.
  const ToolRun electron = validate(dir.path(), manifest_with(package("windows-x64", "game.zip", payload),
                                                             updaters + R"(, "expires": "2026-07-01T00:00:00Z")"));
  EXPECT_EQ(electron.status, 0) << electron.err;
  EXPECT_EQ(electron.out, "release: 0.6.0\nsequence: 4\nfilename: game.zip\nurl: packages/game.zip\nsize: 1234\nsha256: " +
                              digest_a + "\npayload executable: bin/game.exe\npayload tree_sha256: " + digest_b +
                              "\nupdater version: 0.5.0\nexpires: 2026-07-01T00:00:00Z\n");
}

TEST(ValidateManifestCommand, PrintsTheFailureChainAndExitsWithOne) {
  TempDir dir = testing::make_scratch_dir();
  struct Case {
    std::string manifest;
    std::string error;
  };
  // Each case breaks one rule, and the message ends in advice where the tool has some to give. The
  // duplicate field is reported at column 39, where the second "release" opens. The expiry case
  // uses the very time given as now: a manifest has already expired at the moment it names, not
  // just after it.
  const Case cases[] = {
      {R"({"schema_version": 1, "release": "a", "release": "b", "artifacts": []})",
       "parse release manifest JSON: duplicate field `release` at line 1 column 39\n"},
      {manifest_with(package("windows-x64", "dir/game.zip")),
       "artifact filename contains a path: every updater refuses such a manifest\n"},
      {manifest_with(package("macos-arm64", "mac.zip")),
       "release has no package for windows-x64 (its packages are for macos-arm64): the updater installs only "
       "--platform windows-x64\n"},
      {manifest_with(""),
       "release has no package for windows-x64 (it has no game package): the updater installs only --platform "
       "windows-x64\n"},
      {manifest_with(package("windows-x64", "game.zip"), R"(, "expires": "2026-06-01T00:00:00Z")"),
       "release manifest expired at 2026-06-01T00:00:00Z: give --expires-in DAYS from now by a clock that is right "
       "(now is 2026-06-01T00:00:00Z)\n"},
      {R"({"schema_version": 1, "release": "0.6.0", "artifacts": [)" + package("windows-x64", "game.zip") + "]}",
       "the release has no sequence, and updaters that installed a sequenced release refuse it: give --sequence N\n"},
      {manifest_with(R"({"platform": "windows-x64", "filename": "g.zip", "url": "http://localhost/g.zip", "size": 1, )"
                     R"("sha256": ")" + digest_a + "\"}"),
       "URL http://localhost/g.zip of g.zip: release metadata must use HTTPS: give --url-base "
       "https://localhost/downloads/ or leave --url-base out\n"},
  };
  for (const Case& test : cases) {
    const ToolRun run = validate(dir.path(), test.manifest);
    EXPECT_EQ(run.status, 1) << test.manifest;
    EXPECT_EQ(run.err, test.error) << test.manifest;
    // A refused manifest must print none of its fields, so output never looks like a partial
    // success.
    EXPECT_EQ(run.out, "") << test.manifest;
  }

  // No time is given here, because the run ends when the file cannot be read.
  const ToolRun missing = run_release_tool(dir.path(), {"validate-manifest", (dir.path() / "missing.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "read release manifest: " + testing::missing_file_text(dir.path() / "missing.json") + "\n");
}

// With --public-key the signature is checked as the updater checks it; --web-root and
// --release-host judge the manifest against the host it is meant for.
TEST(ValidateManifestCommand, ChecksTheSignatureAndTheHostItIsMeantFor) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path file = dir.path() / "latest.json";
  // An absolute URL names its host, which --release-host judges.
  const std::string manifest = manifest_with(R"({"platform": "windows-x64", "filename": "game.zip", )"
                                             R"("url": "https://localhost/downloads/game.zip", "size": 1234, )"
                                             R"("sha256": ")" + digest_a + "\"}");
  ASSERT_TRUE(platform::write_file(file, manifest).has_value());
  // Signed with the second key, so that accepting the signature proves the whole key list is tried
  // and not just its first entry.
  ASSERT_TRUE(platform::write_file(file.string() + ".sig", testing::sign_with_second_test_key(manifest)).has_value());
  const std::string keys = build_settings::updater_public_key;
  // Takes what follows the first comma, which is a single key only while the build's list holds
  // two. A third key would make this text too long and fail the comparison below.
  const std::string second_key = keys.substr(keys.find(',') + 1);

  // No --now is needed, since this manifest has no expiry that the real clock could pass.
  const ToolRun signed_run = run_release_tool(dir.path(), {"validate-manifest", file.string(), "--public-key", keys});
  EXPECT_EQ(signed_run.status, 0) << signed_run.err;
  EXPECT_TRUE(signed_run.out.ends_with("\nsignature: valid, by key " + key_id(second_key) + "\n")) << signed_run.out;

  const std::string first_key = keys.substr(0, keys.find(','));
  const fs::path web_root = dir.path() / "web";
  ASSERT_TRUE(platform::create_directories(web_root / "downloads").has_value());
  // The web root already publishes sequence 5. The manifest under test has 4, so the advice must
  // name 6, the first number above the published one.
  ASSERT_TRUE(platform::write_file(web_root / "downloads" / "latest.json",
                                   R"({"schema_version": 2, "sequence": 5, "release": "0.5.9", "artifacts": [)" +
                                       package("windows-x64", "old.zip") + "]}")
                  .has_value());
  struct Case {
    std::vector<std::string> options;
    std::string error;
  };
  // In turn: the list lacks the key that signed, the sequence is behind the published one, the
  // URL's host is not the release host, and the release host carries a port. The last is refused
  // as a bad option value, yet with status 1 and not the usage text.
  for (const Case& c : {
           Case{{"--public-key", first_key},
                "release manifest signature is invalid: Ed25519 signature verification failed; --public-key gives "
                "keys " + key_id(first_key)},
           Case{{"--web-root", web_root.string()},
                "sequence 4 is not above the published sequence 5 (release 0.5.9), so players who installed it "
                "would refuse this release: give --sequence 6"},
           Case{{"--release-host", "releases.example.com"},
                "URL https://localhost/downloads/game.zip of game.zip: untrusted release metadata host: "
                "localhost: give --url-base https://releases.example.com/downloads/ or leave --url-base out"},
           Case{{"--release-host", "localhost:8443"},
                "--release-host needs a lower-case host name without scheme, port or path: localhost:8443"},
       }) {
    std::vector<std::string> arguments = {"validate-manifest", file.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolRun run = run_release_tool(dir.path(), arguments);
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_EQ(run.err, c.error + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// Both no file and two files are refused. A file that could not be read would give status 1 and
// another message, so status 2 shows that the count itself was rejected.
TEST(ValidateManifestCommand, RequiresExactlyOneFile) {
  TempDir dir = testing::make_scratch_dir();
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"validate-manifest"}, {"validate-manifest", "a", "b"}}) {
    const ToolRun run = run_release_tool(dir.path(), arguments);
    EXPECT_EQ(run.status, 2) << arguments.size();
    EXPECT_EQ(run.err,
              "usage: vantorix-release validate-manifest FILE [--public-key HEX[,HEX...]] [--release-host HOST] "
              "[--web-root DIR] [--now YYYY-MM-DDTHH:MM:SSZ]\n")
        << arguments.size();
  }
}

}  // namespace
}  // namespace vantorix
