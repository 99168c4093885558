/*
 * Exercises the swap of a staged tree into the game's place on real directories. Each test starts
 * with a staged tree holding "new" and no installed game; a test that needs a previous
 * installation creates one holding "old". Reading `vantorix.exe` at the three paths afterwards
 * tells which tree ended up where. The returned value matters as much, since it names the backup
 * that is left over, or nothing when no tree was replaced.
 */
#include "installation/activate_staged_tree.hpp"

#include <gtest/gtest.h>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::installation {
namespace {

class ActivateStagedTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::create_directories(staged).has_value());
    ASSERT_TRUE(platform::write_file(staged / "vantorix.exe", "new").has_value());
  }

  static std::string content(const std::filesystem::path& path) { return platform::read_file(path).value_or("<missing>"); }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of declaration.
  TempDir scratch = testing::make_scratch_dir();
  std::filesystem::path staged = scratch.path() / "staging" / "Game";
  std::filesystem::path game = scratch.path() / "Game";
  // The name holds this process's id, so it is computed rather than fixed: id 42 gives
  // ".Game.update-backup-42".
  std::filesystem::path backup = scratch.path() / (".Game.update-backup-" + std::to_string(platform::process_id()));
};

TEST_F(ActivateStagedTreeTest, BackupPathIsAHiddenSiblingWithTheProcessId) {
  EXPECT_EQ(update_backup_path(game).value(), backup);
  // The appended empty part leaves a trailing separator, and the path's last component is then
  // empty. It must still lead to the same backup name.
  EXPECT_EQ(update_backup_path(scratch.path() / "Game" / "").value(), backup);
  EXPECT_EQ(update_backup_path("/").error().to_string(), "install target has no parent");
  EXPECT_EQ(update_backup_path("/games/..").error().to_string(), "install target has no valid name");
  // A name that is no text: stray bytes where names hold any, a lone surrogate where they are UTF-16.
  const std::string no_text = testing::names_hold_any_bytes() ? "bad\xff" : "bad\xed\xa0\x80";
  EXPECT_EQ(testing::failure_text(update_backup_path(std::filesystem::path("/games") / platform::path_from_utf8(no_text))),
            "install target has no valid name");
}

TEST_F(ActivateStagedTreeTest, FirstInstallationMovesTheStagedTreeIntoPlace) {
  EXPECT_EQ(activate_staged_tree(staged, game).value(), std::nullopt);
  EXPECT_EQ(content(game / "vantorix.exe"), "new");
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_FALSE(std::filesystem::exists(backup));
}

// The previous tree stays whole at the backup path, for the caller to remove after its receipt.
TEST_F(ActivateStagedTreeTest, ReplacesThePreviousTreeAndKeepsItAsTheBackup) {
  ASSERT_TRUE(platform::create_directories(game / "old-only").has_value());
  ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "old").has_value());
  EXPECT_EQ(activate_staged_tree(staged, game).value(), std::optional(backup));
  EXPECT_EQ(content(game / "vantorix.exe"), "new");
  // The old tree has a directory that the staged one lacks, so a merge of the two trees would show
  // here.
  EXPECT_FALSE(std::filesystem::exists(game / "old-only"));
  EXPECT_EQ(content(backup / "vantorix.exe"), "old");
  EXPECT_TRUE(std::filesystem::is_directory(backup / "old-only"));
}

TEST_F(ActivateStagedTreeTest, StaleBackupStopsBeforeAnythingMoves) {
  ASSERT_TRUE(platform::create_directories(game).has_value());
  ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "old").has_value());
  ASSERT_TRUE(platform::create_directories(backup).has_value());
  const auto result = activate_staged_tree(staged, game);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "stale update backup already exists: " + backup.string());
  // Both trees must be untouched, not only the game: the caller still has its staged files after
  // this failure.
  EXPECT_EQ(content(game / "vantorix.exe"), "old");
  EXPECT_EQ(content(staged / "vantorix.exe"), "new");
}

TEST_F(ActivateStagedTreeTest, FailedSwapRollsThePreviousTreeBack) {
  ASSERT_TRUE(platform::create_directories(game).has_value());
  ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "old").has_value());
  // The staged path does not exist, so the move into place cannot succeed although the game folder
  // itself can be moved aside.
  const auto result = activate_staged_tree(scratch.path() / "staging" / "missing", game);
  ASSERT_FALSE(result.has_value());
  // The expected cause comes from making the same impossible rename again, which yields this
  // system's own wording and leaves the game as it was.
  EXPECT_EQ(result.error().to_string(),
            "activate staged installation: " +
                testing::failure_text(platform::rename_replace(scratch.path() / "staging" / "missing", game)));
  EXPECT_EQ(content(game / "vantorix.exe"), "old");
  EXPECT_FALSE(std::filesystem::exists(backup));
}

}  // namespace
}  // namespace vantorix::installation
