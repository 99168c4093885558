/*
 * Exercises recovery from updates that were cut short, using real directories under a scratch
 * root. The fixture builds small trees and receipts, runs one recovery, and the tests then compare
 * the report with what is left on disk. Leftovers are recognised by exact name and kind, and the
 * install receipt decides between a present game directory and its backup. The last tests cover
 * the lock that recovery shares with updaters, which must be free before anything is changed.
 */
#include "installation/interrupted_update_recovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/tree_listing.hpp"
#include "installation/install_lock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/install_receipt.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;

class RecoverInterruptedUpdates : public ::testing::Test {
 protected:
  // A tree with one file holding `text`.
  static void make_tree(const fs::path& root, const std::string& text) {
    // A fatal assertion returns only from this helper, not from the test that called it, so a
    // failed setup is recorded but the test body carries on.
    ASSERT_TRUE(platform::create_directories(root / "data").has_value());
    ASSERT_TRUE(platform::write_file(root / "data" / "version.txt", text).has_value());
  }
  static void make_file(const fs::path& path) {
    ASSERT_TRUE(platform::create_directories(path.parent_path()).has_value());
    ASSERT_TRUE(platform::write_file(path, "x").has_value());
  }

  // Sorted so that tests can compare whole listings without depending on directory order. An exact
  // match also proves that nothing unexpected was left behind.
  std::vector<std::string> names(const fs::path& directory) const {
    std::vector<std::string> names = platform::list_directory(directory).value();
    std::sort(names.begin(), names.end());
    return names;
  }

  // A receipt whose tree digest is that of the tree at `root`.
  void write_receipt_for(const fs::path& root) const {
    // The digest is taken at the moment of the call, so the tree at `root` must already be
    // complete and must not yet have been moved by a recovery.
    ASSERT_TRUE(platform::create_directories(state).has_value());
    const InstallReceipt receipt{3, "linux-x64", "r1", 1, std::string(64, 'a'), hash_tree(root).value(), std::nullopt};
    ASSERT_TRUE(write_install_receipt(state / "install-receipt.json", receipt).has_value());
  }

  Result<RecoveryReport> recover() const {
    return recover_interrupted_updates({game, state, state / "install-receipt.json", {}});
  }

  // Members are initialised in declaration order and the paths below derive from this one, so it
  // has to stay first. Neither `parent` nor `state` exists on disk until a test creates it.
  TempDir scratch = testing::make_scratch_dir();
  fs::path parent = scratch.path() / "games";
  fs::path game = parent / "Vantorix";
  fs::path state = scratch.path() / "state";
};

// Covers two quiet states: no parent directory at all, then an installed game with its receipt.
// The second listing holds only the game, so no lock file was created either.
TEST_F(RecoverInterruptedUpdates, NothingToRecoverLocksAndCreatesNothing) {
  ASSERT_EQ(recover().value(), RecoveryReport{});
  EXPECT_FALSE(fs::exists(parent));

  make_tree(game, "installed");
  make_file(state / "install-receipt.json");
  ASSERT_EQ(recover().value(), RecoveryReport{});
  EXPECT_EQ(names(parent), std::vector<std::string>{"Vantorix"});
}

TEST_F(RecoverInterruptedUpdates, MissingGameDirectoryGetsTheNewestBackupBack) {
  make_tree(parent / ".Vantorix.update-backup-9", "older");
  // Built under a neutral name so that the final rename is the last change. The suffixes run the
  // other way, 5 against 9, so choosing the highest number would restore "older" and fail.
  make_tree(parent / "moving", "newest");
  // Renamed last, so it changed last whatever its process id says.
  ASSERT_TRUE(platform::rename_replace(parent / "moving", parent / ".Vantorix.update-backup-5").has_value());
  make_tree(parent / ".vantorix-update-Ab12Cd" / "extracted" / "Vantorix", "staged");
  make_file(state / "install-receipt.json.tmp-5");

  const RecoveryReport report = recover().value();
  EXPECT_EQ(report.restored_from, parent / ".Vantorix.update-backup-5");
  // The three are backup 9, the staging directory and the temporary receipt. Backup 5 is moved
  // into place, so it counts as restored and not as removed.
  EXPECT_EQ(report.removed_paths, 3u);
  EXPECT_EQ(testing::list_tree(game).at("data/version.txt"), testing::as_listed("0644 newest"));
  // The lock file stays in the parent after a run that had work to do; only the hold on it ends.
  EXPECT_EQ(names(parent), (std::vector<std::string>{".vantorix-update.lock", "Vantorix"}));
  EXPECT_EQ(names(state), std::vector<std::string>{});
  EXPECT_EQ(describe_recovery(report, game), "Recovered an interrupted update: restored " + game.string() + " from " +
                                                 (parent / ".Vantorix.update-backup-5").string() +
                                                 ", removed 3 leftover paths");
}

// There is no receipt here, so nothing speaks for the backup and the game directory is kept.
// Backup, staging directory and temporary receipt make up the count of 3.
TEST_F(RecoverInterruptedUpdates, PresentGameDirectoryStaysAndEveryLeftoverGoes) {
  make_tree(game, "installed");
  make_tree(parent / ".Vantorix.update-backup-1", "partly removed");
  make_tree(parent / ".vantorix-update-zzzzzz", "staged");
  make_file(state / "install-receipt.json.tmp-1");
  const auto before = testing::list_tree(game);

  const RecoveryReport report = recover().value();
  EXPECT_EQ(report.restored_from, std::nullopt);
  EXPECT_EQ(report.removed_paths, 3u);
  EXPECT_EQ(testing::list_tree(game), before);
  EXPECT_EQ(names(parent), (std::vector<std::string>{".vantorix-update.lock", "Vantorix"}));
  EXPECT_EQ(describe_recovery(report, game), "Recovered an interrupted update: removed 3 leftover paths");
  // Hand-made reports check the wording alone: the singular for 1, and no removal clause at all
  // for 0.
  EXPECT_EQ(describe_recovery({std::nullopt, 1}, game), "Recovered an interrupted update: removed 1 leftover path");
  EXPECT_EQ(describe_recovery({parent / "b", 0}, game),
            "Recovered an interrupted update: restored " + game.string() + " from " + (parent / "b").string());
}

// A run cut between its swap and the removal of its backup leaves both trees: the one the
// receipt describes is the one that stays, whichever it is.
TEST_F(RecoverInterruptedUpdates, GameDirectoryBesideABackupEndsAsTheTreeTheReceiptDescribes) {
  const fs::path older_backup = parent / ".Vantorix.update-backup-7";
  const fs::path backup = parent / ".Vantorix.update-backup-8";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  struct Case {
    const char* label;
    fs::path described;  // the tree the receipt's digest is taken from; empty for no receipt
    const char* game_after;
    std::optional<fs::path> restored_from;
    // Always 2, but of different trees: when the backup is restored, the replaced game directory
    // and backup 7 go; otherwise backups 7 and 8 go.
    std::size_t removed_paths;
  };
  const std::vector<Case> cases = {
      {"cut before the receipt commit", backup, "0644 previous", backup, 2},
      {"cut after the receipt commit", game, "0644 new", std::nullopt, 2},
      {"receipt of neither tree", elsewhere, "0644 new", std::nullopt, 2},
      {"no receipt", {}, "0644 new", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    // All rows share one fixture, so the lock file, trees and receipt of the previous row must be
    // wiped first. Otherwise the "no receipt" row would find an earlier receipt.
    ASSERT_TRUE(platform::remove_all(parent).has_value());
    ASSERT_TRUE(platform::remove_all(state).has_value());
    make_tree(game, "new");
    make_tree(older_backup, "oldest");
    make_tree(parent / "moving", "previous");
    // Renamed after backup 7 was written, which makes backup 8 the newest.
    ASSERT_TRUE(platform::rename_replace(parent / "moving", backup).has_value());
    make_tree(elsewhere, "other");
    if (!c.described.empty()) write_receipt_for(c.described);

    const RecoveryReport report = recover().value();
    EXPECT_EQ(report.restored_from, c.restored_from) << c.label;
    EXPECT_EQ(report.removed_paths, c.removed_paths) << c.label;
    EXPECT_EQ(testing::list_tree(game).at("data/version.txt"), testing::as_listed(c.game_after)) << c.label;
    EXPECT_EQ(names(parent), (std::vector<std::string>{".vantorix-update.lock", "Vantorix"})) << c.label;
  }
}

// After the receipt commit the backup's removal may have been cut halfway: the game directory
// the receipt describes stays, and the rest of the backup goes.
TEST_F(RecoverInterruptedUpdates, PartlyRemovedBackupGoesWhenTheReceiptDescribesTheGame) {
  make_tree(game, "new");
  // The backup keeps its `data` directory but has lost `version.txt`, as if removal had stopped
  // partway. It is the single path counted below.
  ASSERT_TRUE(platform::create_directories(parent / ".Vantorix.update-backup-3" / "data").has_value());
  write_receipt_for(game);
  const auto before = testing::list_tree(game);

  const RecoveryReport report = recover().value();
  EXPECT_EQ(report, (RecoveryReport{std::nullopt, 1}));
  EXPECT_EQ(testing::list_tree(game), before);
  EXPECT_EQ(names(parent), (std::vector<std::string>{".vantorix-update.lock", "Vantorix"}));
}

// Only the names an installation gives its own leftovers, of the kind it creates, are touched;
// a link is never followed.
TEST_F(RecoverInterruptedUpdates, LeavesEverythingElseAlone) {
  make_tree(game, "installed");
  const fs::path outside = scratch.path() / "outside";
  make_tree(outside, "keep");
  const std::vector<std::string> foreign = {
      ".vantorix-update-abc",         // not six characters
      ".vantorix-update-abcdefg",     // seven
      ".vantorix-update-ab-def",      // not a letter or digit
      ".Vantorix.update-backup-",     // no process id
      ".Vantorix.update-backup-12a",  // not a number
      ".Other.update-backup-12",      // another game directory's backup
      "Vantorix.update-backup-12",    // not hidden
  };
  // Each tree holds its own name as text, so the listing comparison would also notice contents
  // that had changed places.
  for (const std::string& name : foreign) make_tree(parent / name, name);
  make_file(parent / ".vantorix-update-Zfile1");  // a file, not a staging directory
  ASSERT_TRUE(fs::exists(outside));
  const bool with_links = testing::links_can_be_made();
  // Both link names fit the patterns, with six letters or digits and a numeric suffix, so only
  // their being links spares them. The target is checked separately at the end.
  if (with_links) {
    fs::create_directory_symlink(outside, parent / ".vantorix-update-link12");
    fs::create_directory_symlink(outside, parent / ".Vantorix.update-backup-99");
  }
  // The reverse of the file above: the name fits a temporary receipt, but it is a directory. The
  // next file has the right kind but no number.
  make_tree(state / "install-receipt.json.tmp-3", "a directory");
  make_file(state / "install-receipt.json.tmp-");
  make_file(state / "install-receipt.json.damaged-20261230T161724Z-2");  // moved aside by --force
  make_file(state / "install-receipt.json");
  make_file(state / "VantorixUpdater.exe");
  // Taken after the whole setup, so any difference later comes from the recovery itself.
  const auto parent_before = testing::list_tree(parent);
  const auto state_before = testing::list_tree(state);

  ASSERT_EQ(recover().value(), RecoveryReport{});
  EXPECT_EQ(testing::list_tree(parent), parent_before);
  EXPECT_EQ(testing::list_tree(state), state_before);
  EXPECT_EQ(testing::list_tree(outside).at("data/version.txt"), testing::as_listed("0644 keep"));
  // Skipping comes last because it returns from the test; the other checks have run by then.
  if (!with_links) GTEST_SKIP() << "every case but the links ran: " << testing::no_links;
}

// The backup gives recovery something to do, since a run without leftovers creates no lock file.
TEST_F(RecoverInterruptedUpdates, HeldLockFailsAtOnceAndChangesNothing) {
  make_tree(parent / ".Vantorix.update-backup-8", "previous");
  const auto before = testing::list_tree(parent);
  {
    const InstallLock held = InstallLock::acquire(parent).value();
    const Result<RecoveryReport> refused = recover();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "another updater is already changing an installation in " + parent.string());
    auto after = testing::list_tree(parent);
    // Acquiring the lock created this file after the first listing was taken, so it is dropped
    // before comparing.
    after.erase(".vantorix-update.lock");
    EXPECT_EQ(after, before);
  }
  // The holder's scope has ended, so the same call now gets the lock and restores the backup.
  EXPECT_EQ(recover()->restored_from, parent / ".Vantorix.update-backup-8");
}

TEST(InstallLock, ExcludesASecondHolderUntilReleased) {
  TempDir parent = testing::make_scratch_dir();
  // Held in an optional so that `reset()` can release it mid-test. The second attempt comes from
  // the same process, so the lock must exclude that too.
  std::optional<InstallLock> first(InstallLock::acquire(parent.path()).value());
  const Result<InstallLock> second = InstallLock::acquire(parent.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().to_string(), "another updater is already changing an installation in " + parent.path().string());
  first.reset();
  EXPECT_TRUE(InstallLock::acquire(parent.path()).has_value());
  // The file outlives its holders: its presence does not mean that the lock is taken.
  EXPECT_TRUE(fs::is_regular_file(parent.path() / ".vantorix-update.lock"));

  // Acquiring does not create a missing parent directory; it fails with the path of the lock file
  // in the message.
  const Result<InstallLock> missing = InstallLock::acquire(parent.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(),
            "take installation lock " + (parent.path() / "missing" / ".vantorix-update.lock").string() + ": " +
                testing::missing_file_text(parent.path() / "missing" / ".vantorix-update.lock"));
}

}  // namespace
}  // namespace vantorix::installation
