// The release tool's publish and refresh-expiry into the web root of a real HTTPS host,
// with the real updater installing what they publish.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/release_tool.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

const std::string release_key = std::string(VANTORIX_SOURCE_DIR) + "/tests/fixtures/test-updater-private.key";
const std::string failed = "Vantorix updater failed:\n";

class Publish : public ::testing::Test {
 protected:
  // A game folder whose vantorix.exe says `version`.
  fs::path game_folder(const std::string& version) {
    const fs::path folder = release.scratch.path() / ("game-" + version) / "Vantorix";
    EXPECT_TRUE(platform::create_directories(folder / "data").has_value());
    EXPECT_TRUE(platform::write_file(folder / "vantorix.exe", "#!/bin/sh\n# " + version + "\n").has_value());
    EXPECT_TRUE(platform::write_file(folder / "data" / "level.txt", "level of " + version).has_value());
    return folder;
  }

  ToolOutcome publish(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"publish", "--web-root", web_root.string(), "--key", release_key});
    return run_release_tool(release.scratch.path(), arguments);
  }

  std::string served(const std::string& target) const {
    return platform::read_file(release.host.file_path(target)).value_or("<missing>");
  }

  ReleaseFixture release;
  fs::path web_root = release.host.file_path("/downloads").parent_path();
};

TEST_F(Publish, PublishedReleasesInstallAndUpdateInTurn) {
  const auto first = publish({"--release", "2026.1", "--game", game_folder("one").string(), "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  const nlohmann::json summary = nlohmann::json::parse(first.out);
  EXPECT_EQ(summary.at("release"), "2026.1");
  EXPECT_EQ(summary.at("sequence"), 1);  // nothing was published before
  EXPECT_EQ(summary.at("manifest_url"), "https://localhost/downloads/latest.json");
  const std::string first_package = summary.at("package").at("path");
  EXPECT_TRUE(summary.at("package").at("url").get<std::string>().starts_with("releases/1-"));
  EXPECT_TRUE(summary.at("updater").is_null());
  const std::string first_package_bytes = platform::read_file(first_package).value();

  const auto installed = release.run_updater({"--no-launch"});
  ASSERT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.1");
  EXPECT_EQ(platform::read_file(release.install_dir / "vantorix.exe").value(), "#!/bin/sh\n# one\n");

  const auto second = publish({"--release", "2026.2", "--game", game_folder("two").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(second.out.starts_with("published release 2026.2 as sequence 2 to " + web_root.string() + "\n"))
      << second.out;
  // The first release's package is still there, byte for byte, for players who fetch it now.
  EXPECT_EQ(platform::read_file(first_package).value(), first_package_bytes);

  const auto updated = release.run_updater({"--no-launch"});
  ASSERT_EQ(updated.exit_status, 0) << updated.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.2");
  EXPECT_EQ(release.receipt()->release_sequence, 2u);
  EXPECT_EQ(platform::read_file(release.install_dir / "data" / "level.txt").value(), "level of two");

  // A reused sequence is refused before anything is written.
  const std::string manifest = served(manifest_target);
  const auto reused = publish({"--release", "2026.3", "--sequence", "2", "--game", game_folder("three").string()});
  EXPECT_EQ(reused.status, 1);
  EXPECT_EQ(reused.err,
            "vantorix-release publish: validate the new manifest: sequence 2 is not above the published sequence 2 "
            "(release 2026.2), so players who installed it would refuse this release: give --sequence 3\n");
  EXPECT_EQ(served(manifest_target), manifest);
  EXPECT_EQ(platform::list_directory(web_root / "downloads" / "releases").value().size(), 2u);
}

// A release whose expiry passed is brought back by signing its manifest again.
TEST_F(Publish, RefreshExpirySignsThePublishedReleaseAgain) {
  const std::string three_days_ago = format_utc_time(platform::current_utc_time() - std::chrono::days{3});
  const auto published = publish({"--release", "2026.1", "--game", game_folder("one").string(), "--expires-in", "1",
                                  "--now", three_days_ago});
  ASSERT_EQ(published.status, 0) << published.err;
  const ReleaseManifest stale = parse_release_manifest(served(manifest_target)).value();
  const auto expired = release.run_updater({"--check-only"});
  EXPECT_EQ(expired.exit_status, 1);
  EXPECT_EQ(expired.standard_error, failed + "release manifest expired at " + format_utc_time(*stale.expires) + "\n");

  const auto refreshed = run_release_tool(release.scratch.path(), {"refresh-expiry", "--web-root", web_root.string(),
                                                                   "--key", release_key, "--expires-in", "30"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  const ReleaseManifest fresh = parse_release_manifest(served(manifest_target)).value();
  EXPECT_EQ(refreshed.out, "refreshed release 2026.1 (sequence 1): expires " + format_utc_time(*fresh.expires) + "\n");
  ReleaseManifest unchanged = fresh;
  unchanged.expires = stale.expires;
  EXPECT_EQ(unchanged, stale);  // only the expiry moved

  const auto checked = release.run_updater({"--check-only"});
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_NE(checked.standard_output.find("Manifest expires: " + format_utc_time(*fresh.expires) + "\n"),
            std::string::npos)
      << checked.standard_output;
}

// Between the renames of a publication the host serves the new manifest with the old
// signature; the updater asks again once after a pause.
TEST_F(Publish, AnInvalidSignatureIsFetchedOnceMoreAfterAPause) {
  ASSERT_EQ(publish({"--release", "2026.1", "--game", game_folder("one").string()}).status, 0);
  const std::string old_signature = served("/downloads/latest.json.sig");
  ASSERT_EQ(publish({"--release", "2026.2", "--game", game_folder("two").string()}).status, 0);
  const std::string signature_target = "/downloads/latest.json.sig";
  release.host.set_response(signature_target, {.body = old_signature});

  auto checking = std::async(std::launch::async, [this] { return release.run_updater({"--check-only"}); });
  while (release.host.requests_for(signature_target).empty()) {
    ASSERT_NE(checking.wait_for(std::chrono::milliseconds(10)), std::future_status::ready) << "the check ended early";
  }
  release.host.clear_responses();  // the new signature is in place
  const auto checked = checking.get();
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_NE(checked.standard_output.find("Latest release: 2026.2\n"), std::string::npos) << checked.standard_output;
  EXPECT_EQ(release.host.requests_for(manifest_target).size(), 2u);

  // A signature that stays invalid is refused after the second try.
  release.host.set_response(signature_target, {.body = old_signature});
  const std::size_t before = release.host.requests_for(signature_target).size();
  const auto refused = release.run_updater({"--check-only"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find(": release manifest signature is invalid: "), std::string::npos)
      << refused.standard_error;
  EXPECT_EQ(release.host.requests_for(signature_target).size(), before + 2);
}

}  // namespace
}  // namespace vantorix::testing
