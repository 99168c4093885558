// Staging a self-update from a real update check against the local HTTPS release host.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/system_features.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "records/self_update_transaction.hpp"
#include "records/tree_digest.hpp"
#include "self_update/self_update.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;

// Publishes a release that asks for a newer updater, runs the real update check against it and
// hands the result to the staging step. The tests change what the host serves between these two,
// so that the check succeeds and only the staging fails.
class SelfUpdateStaging : public ::testing::Test {
 protected:
  update_check::UpdateCheck check_requiring_an_updater(UpdateOptions options = {}) {
    release.publish({"2026.12", 7, std::nullopt, "0.6.1"}, testing::sample_game("one"));
    options.manifest_url = release.host.url(testing::manifest_target);
    Result<update_check::UpdateCheck> check = update_check::run_update_check(options);
    // Throws because ASSERT macros only work in functions that return void. The test then fails at
    // once with the whole error chain.
    if (!check.has_value()) throw std::runtime_error(check.error().to_string());
    return std::move(check).value();
  }
  // Built from the local application data directory alone, not from any option, which is what the
  // last test here relies on.
  fs::path staging_root() const { return *platform::local_app_data_dir() / "VantorixUpdater" / "self-updates"; }
  std::vector<std::string> staged() const { return platform::list_directory(staging_root()).value(); }

  testing::ReleaseFixture release;
};

TEST_F(SelfUpdateStaging, ADownloadThatFailsLeavesNoCandidateDirectory) {
  update_check::UpdateCheck check = check_requiring_an_updater();
  // Set after the check has passed, so the 404 meets only the download of the updater.
  release.host.set_response("/downloads/VantorixUpdater.exe", {.status = 404});
  const Status staged_update = stage_updater_self_update(check);
  ASSERT_FALSE(staged_update.has_value());
  EXPECT_NE(staged_update.error().to_string().find("404"), std::string::npos) << staged_update.error().to_string();
  // The staging root itself remains and can be listed; the candidate directory made for the
  // download is gone.
  EXPECT_TRUE(staged().empty());

  // A check without an updater update is refused with an error of its own, not treated as a
  // success with nothing to do.
  check.updater_update.reset();
  const Status nothing = stage_updater_self_update(check);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().to_string(), "no updater update is prepared");
}

TEST_F(SelfUpdateStaging, AHashedCandidateStaysWithItsTransactionWhenTheHelperCannotStart) {
  // The fixture's updater package holds the game's ZIP bytes: no program the system can run.
  update_check::UpdateCheck check = check_requiring_an_updater();
  // These bytes have the digest that the release states for its updater, as the last comparison of
  // this test shows. The download is therefore accepted, and the failure comes only when the file
  // is started.
  release.host.write_file("/downloads/VantorixUpdater.exe",
                          platform::read_file(release.host.file_path(testing::package_target)).value());
  const Status staged_update = stage_updater_self_update(check);
  ASSERT_FALSE(staged_update.has_value());
  // Has to stop the test if it fails, as the next lines take the first name without looking again.
  ASSERT_EQ(staged().size(), 1u);
  const fs::path directory = staging_root() / staged()[0];
  EXPECT_TRUE(staged()[0].starts_with("updater-")) << staged()[0];
  const fs::path candidate = directory / "VantorixUpdater.exe";
  if (testing::files_carry_permission_bits()) {
    EXPECT_TRUE(platform::metadata_follow(candidate).value().executable);
  }
  // The system's part of the message is obtained by starting the same file here, so the expected
  // text follows the platform.
  EXPECT_EQ(staged_update.error().to_string(),
            "start staged updater replacement helper: " +
                testing::failure_text(platform::spawn_detached(candidate, {}, std::nullopt)));
  std::vector<std::string> names = platform::list_directory(directory).value();
  // A listing has no fixed order. Sorted by bytes, the capital V comes before the small s.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VantorixUpdater.exe", "self-update-transaction.json"}));
  const SelfUpdateTransaction transaction =
      parse_self_update_transaction(platform::read_file(directory / "self-update-transaction.json").value()).value();
  EXPECT_EQ(transaction, (SelfUpdateTransaction{1, *platform::local_app_data_dir() / "VantorixUpdater" / "VantorixUpdater.exe",
                                                candidate, hash_file(candidate).value()}));
  // With the comparison above, this ties three digests together: that of the file on disk, the one
  // in the transaction and the one the check gave.
  EXPECT_EQ(transaction.candidate_sha256, check.updater_update->artifact.sha256);
}

TEST_F(SelfUpdateStaging, CandidatesStayUnderTheUpdaterRootWhateverTheStateDirectory) {
  UpdateOptions options;
  // Moves the state directory away from its default; the candidate must not follow it.
  options.state_dir = release.state_dir;
  update_check::UpdateCheck check = check_requiring_an_updater(options);
  // Again a file that cannot be started, so the candidate directory stays and its place can be
  // examined.
  release.host.write_file("/downloads/VantorixUpdater.exe",
                          platform::read_file(release.host.file_path(testing::package_target)).value());
  ASSERT_FALSE(stage_updater_self_update(check).has_value());
  ASSERT_TRUE(fs::is_directory(staging_root()));
  ASSERT_EQ(staged().size(), 1u);
  EXPECT_TRUE(staged()[0].starts_with("updater-")) << staged()[0];
  EXPECT_FALSE(fs::exists(release.state_dir / "self-updates"));
}

}  // namespace
}  // namespace vantorix::self_update
