// The updater self-update from the console: the same staging, transaction, helper and
// activation as the window's button, waited for, with fixed lines for its outcome.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/test_publisher.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/self_update_transaction.hpp"
#include "records/tree_digest.hpp"
#include "self_update/activation_leftovers.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

const std::string checking = "Checking for Vantorix updates...\n";
// The lines up to the candidate's download, whose line gives its size.
const std::string staging = checking + "Updating the updater to version 0.6.1...\nDownloading VantorixUpdater.exe (";

class HeadlessSelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stable copy a player has: this build's updater.
    ASSERT_TRUE(platform::create_directories(stable.parent_path()).has_value());
    ASSERT_TRUE(platform::copy_file(VANTORIX_UPDATER_EXECUTABLE, stable).has_value());
  }

  // The transactions the runs wrote, one per staged candidate.
  std::vector<SelfUpdateTransaction> transactions() const {
    std::vector<SelfUpdateTransaction> found;
    const fs::path staging = stable.parent_path() / "self-updates";
    if (!fs::exists(staging)) return found;
    for (const fs::directory_entry& candidate : fs::directory_iterator(staging)) {
      const auto text = platform::read_file(candidate.path() / self_update_transaction_file_name);
      if (text.has_value()) found.push_back(parse_self_update_transaction(*text).value());
    }
    return found;
  }

  void publish_next_updater() {
    release.publish({"2026.12", 7, std::nullopt, "0.6.1", std::nullopt, fs::path(VANTORIX_NEXT_UPDATER_EXECUTABLE)},
                    sample_game("one"));
  }

  // The outcome lines of a self-update to 0.6.1, which is then the stable copy.
  void expect_updated(const ReleaseFixture::Outcome& updated) const {
    EXPECT_EQ(updated.exit_status, 0) << updated.standard_error;
    EXPECT_TRUE(updated.standard_output.starts_with(staging)) << updated.standard_output;
    EXPECT_TRUE(updated.standard_output.ends_with(" MiB)...\nUpdater version 0.6.1 installed and verified.\n"))
        << updated.standard_output;
    EXPECT_EQ(updated.standard_error, "");
    EXPECT_EQ(hash_file(stable).value(), hash_file(VANTORIX_NEXT_UPDATER_EXECUTABLE).value());
  }

  ReleaseFixture release;
  fs::path stable = release.scratch.path() / "local" / "VantorixUpdater" / "VantorixUpdater.exe";
};

TEST_F(HeadlessSelfUpdate, InstallsTheRequiredUpdaterAndWaitsForIt) {
  publish_next_updater();
  expect_updated(release.run_updater({"--update-updater"}));
  const std::vector<SelfUpdateTransaction> written = transactions();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_FALSE(written[0].restart_window);
  // The game waits for a run without the option.
  EXPECT_FALSE(fs::exists(release.install_dir));

  // The new stable copy passes the gate and installs the game.
  const auto again = release.run_updater({"--update-updater"}, stable);
  EXPECT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_EQ(again.standard_output, checking + "Updater 0.6.1 is up to date.\n");
  const auto installed = release.run_updater({"--no-launch"}, stable);
  EXPECT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_TRUE(fs::exists(release.install_dir / "vantorix.exe"));
}

// A release engineer runs the installed stable copy itself: Windows lets nothing replace the
// executable of the console that waits, so the helper renames it aside, and the copy that
// still runs is left for a later start to remove.
TEST_F(HeadlessSelfUpdate, TheStableCopyUpdatesItselfWhileItsConsoleWaits) {
  publish_next_updater();
  ASSERT_TRUE(platform::make_executable(stable).has_value());
  expect_updated(release.run_updater({"--update-updater"}, stable));

  // What the next start clears, now that the console has ended: nothing but the stable copy
  // and its staging stay beside it.
  self_update::recover_activation_leftovers(stable);
  std::vector<std::string> beside;
  for (const fs::directory_entry& entry : fs::directory_iterator(stable.parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"VantorixUpdater.exe", "self-updates"}));

  const auto installed = release.run_updater({"--no-launch"}, stable);
  EXPECT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_TRUE(fs::exists(release.install_dir / "vantorix.exe"));
}

TEST_F(HeadlessSelfUpdate, AFailedHelperLeavesThePreviousUpdater) {
  const fs::path unsigned_updater = release.scratch.path() / "unsigned" / "VantorixUpdater.exe";
  ASSERT_TRUE(platform::create_directories(unsigned_updater.parent_path()).has_value());
  copy_without_signature(VANTORIX_NEXT_UPDATER_EXECUTABLE, unsigned_updater);
  release.publish({"2026.12", 7, std::nullopt, "0.6.1", std::nullopt, unsigned_updater}, sample_game("one"));
  const std::string before = hash_file(stable).value();

  const auto refused = release.run_updater({"--update-updater"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(refused.standard_output.starts_with(staging)) << refused.standard_output;
  EXPECT_TRUE(refused.standard_output.ends_with(" MiB)...\n")) << refused.standard_output;
  EXPECT_EQ(refused.standard_error, "Vantorix updater failed:\nupdater self-update helper failed with exit status 1; "
                                    "the previous updater stays in place\n");
  EXPECT_EQ(hash_file(stable).value(), before);
}

}  // namespace
}  // namespace vantorix::testing
