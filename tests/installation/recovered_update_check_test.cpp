/*
 * Runs check_after_recovery against a published release, using options that the fixture class
 * builds from the release's own host and directories. One test installs the game through a first
 * check, imitates an interrupted swap by moving the installation to a backup name, and expects the
 * next check to find it back in place. The other covers a run with nothing to recover and a target
 * that is refused. Lines given to the listener are collected in a vector and compared as a whole.
 */
#include "installation/recovered_update_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "installation/install_release.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::installation {
namespace {

class CheckAfterRecovery : public ::testing::Test {
 protected:
  // The target is taken as text, not as a path, so that a test can pass a spelling such as a
  // trailing "/." or a relative name unchanged.
  UpdateOptions options(std::string install_dir) const {
    UpdateOptions options;
    options.manifest_url = release.host.url(testing::manifest_target);
    options.install_dir = std::move(install_dir);
    options.state_dir = release.state_dir;
    return options;
  }

  testing::ReleaseFixture release;
};

// The game a killed swap left as a backup is back before the check hashes the installation,
// whether or not the caller listens for the report.
TEST_F(CheckAfterRecovery, RecoversTheInstallationThatTheCheckThenFindsInPlace) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  // A real installation comes first, since the later checks can only report up to date if the
  // restored game is the published one.
  ASSERT_TRUE(install_release(check_after_recovery(options(release.install_dir.string())).value()).has_value());
  const std::filesystem::path backup = release.install_parent / ".Vantorix.update-backup-4000001";
  // This file is the "1 leftover path" of the expected report; the backup is named there as the
  // source of the restore and is not counted.
  const std::filesystem::path receipt_temporary = release.state_dir / "install-receipt.json.tmp-4000001";

  for (const bool listening : {true, false}) {
    // The second round has an installation to move away only because recovery in the first round
    // put it back.
    ASSERT_TRUE(platform::rename_replace(release.install_dir, backup).has_value());
    ASSERT_TRUE(platform::write_file(receipt_temporary, "{").has_value());
    std::vector<std::string> lines;
    // The vector belongs to this round and starts empty, so a line from the first round cannot
    // affect the second.
    const RecoveryListener listener = [&lines](const std::string& line) { lines.push_back(line); };
    // Spelt with a trailing "." the way a player may type it; the recovery and the check
    // name the directory itself.
    const Result<update_check::UpdateCheck> check =
        check_after_recovery(options(release.install_dir.string() + "/."), listening ? listener : RecoveryListener{});
    ASSERT_TRUE(check.has_value()) << check.error().to_string();
    EXPECT_TRUE(check->up_to_date) << listening;
    EXPECT_EQ(check->installed_copy, (LaunchTarget{release.install_dir, std::nullopt, "r1"})) << listening;
    EXPECT_EQ(check->locations.receipt_path, release.state_dir / "install-receipt.json");
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << listening;
    const std::vector<std::string> expected_lines = {"Recovered an interrupted update: restored " +
                                                     release.install_dir.string() + " from " + backup.string() +
                                                     ", removed 1 leftover path"};
    EXPECT_EQ(lines, listening ? expected_lines : std::vector<std::string>{});
  }
}

TEST_F(CheckAfterRecovery, NothingToRecoverIsNotReportedAndARefusedTargetFailsWithItsGuard) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  std::vector<std::string> lines;
  const RecoveryListener listener = [&lines](const std::string& line) { lines.push_back(line); };
  const Result<update_check::UpdateCheck> check = check_after_recovery(options(release.install_dir.string()), listener);
  ASSERT_TRUE(check.has_value()) << check.error().to_string();
  EXPECT_FALSE(check->up_to_date);
  EXPECT_EQ(lines, std::vector<std::string>{});

  const Result<update_check::UpdateCheck> refused = check_after_recovery(options("games/Vantorix"), listener);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "install target must be an absolute path");
  // Both checks shared this vector, so it also shows that the refused one reported nothing.
  EXPECT_EQ(lines, std::vector<std::string>{});
}

}  // namespace
}  // namespace vantorix::installation
