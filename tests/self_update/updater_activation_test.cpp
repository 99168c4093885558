/*
 * Puts a new updater executable in place of the old one and checks every way this can end. An
 * activation moves the previous file to a rollback name that carries the process id and then holds
 * both until it is committed, rolled back or destroyed; destroyed unfinished, it restores the
 * earlier state. The later tests cover refusals, retries while the old file is held, and the
 * recovery that a later start makes from what ended processes left behind.
 */
#include "self_update/updater_activation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/updater_sandbox.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "self_update/activation_leftovers.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;

// Keeps tests that expect a refusal short: the pauses add up to only a few milliseconds.
constexpr RenameRetry quick_retry{5, std::chrono::milliseconds(1)};

// Sorted, since a listing has no fixed order. By bytes, names with a leading dot come first and
// capitals come before small letters.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names = platform::list_directory(directory).value();
  std::sort(names.begin(), names.end());
  return names;
}

// Only the package directory is made here. The target's directory is missing until a test plants a
// previous updater, so a first installation is the starting point.
class Activation : public ::testing::Test {
 protected:
  Activation() : scratch(testing::make_scratch_dir()), source(scratch.path() / "package" / "VantorixUpdater.exe"),
                 target(scratch.path() / "root" / "VantorixUpdater.exe"),
                 rollback(rollback_path_for(target, platform::process_id())) {
    fs::create_directories(source.parent_path());
    platform::write_file(source, "new updater").value();
    // Sets the bits explicitly, so the installation test can tell that they were carried over to
    // the target.
    fs::permissions(source, fs::perms(0755));
  }
  void plant_previous() {
    fs::create_directories(target.parent_path());
    platform::write_file(target, "old updater").value();
  }

  TempDir scratch;
  fs::path source, target, rollback;
};

TEST_F(Activation, InstallsIntoAMissingDirectoryWithThePermissionBits) {
  // Held in an optional so that it can be destroyed in the middle of the test.
  std::optional<UpdaterActivation> activation;
  activation.emplace(activate_copied_updater(source, target).value());
  EXPECT_EQ(activation->target(), target);
  // There was no earlier file, so there is nothing to roll back to.
  EXPECT_FALSE(activation->rollback().has_value());
  EXPECT_FALSE(activation->finished());
  EXPECT_EQ(file_bytes(target), "new updater");
  if (testing::files_carry_permission_bits()) {
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  }
  // Checked before the commit: the directory used for staging the copy is already gone by then.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"VantorixUpdater.exe"});
  ASSERT_TRUE(activation->commit().has_value());
  EXPECT_TRUE(activation->finished());
  // Destroying a committed activation must not undo it, so the new file is still expected below.
  activation.reset();
  EXPECT_EQ(file_bytes(target), "new updater");
}

// POSIX systems keep the previous file itself under the rollback name; Windows keeps a copy,
// as no name of a running executable can be removed there.
#ifdef _WIN32
constexpr bool rollback_is_the_previous_file = false;
#else
constexpr bool rollback_is_the_previous_file = true;
#endif

TEST_F(Activation, KeepsThePreviousExecutableUntilCommit) {
  plant_previous();
  // Taken before the activation, because afterwards another file stands at this path.
  const std::uint64_t previous_inode = testing::file_identity(target);
  UpdaterActivation activation = activate_copied_updater(source, target).value();
  EXPECT_EQ(activation.rollback(), std::optional<fs::path>(rollback));
  EXPECT_EQ(rollback.filename().string(), ".VantorixUpdater.exe-rollback-" + std::to_string(platform::process_id()));
  EXPECT_EQ(file_bytes(target), "new updater");
  EXPECT_EQ(file_bytes(rollback), "old updater");
  if (rollback_is_the_previous_file) {
    // The same identity shows that the old file was kept itself and not copied.
    EXPECT_EQ(testing::file_identity(rollback), previous_inode);
  }
  ASSERT_TRUE(activation.commit().has_value());
  // The commit removes the rollback file; nothing else remains beside the target.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"VantorixUpdater.exe"});
}

// Three rounds: dropped with a previous updater, dropped without one, and rolled back by an
// explicit call.
TEST_F(Activation, ReleasedUnfinishedItPutsThePreviousStateBack) {
  plant_previous();
  const std::uint64_t previous_inode = testing::file_identity(target);
  { UpdaterActivation dropped = activate_copied_updater(source, target).value(); }
  EXPECT_EQ(file_bytes(target), "old updater");
  if (rollback_is_the_previous_file) {
    EXPECT_EQ(testing::file_identity(target), previous_inode);
  }
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"VantorixUpdater.exe"});

  fs::remove(target);
  { UpdaterActivation dropped = activate_copied_updater(source, target).value(); }
  // Without a previous updater, going back means that the new file is removed too. The directory
  // made for it stays, but empty.
  EXPECT_TRUE(names_in(target.parent_path()).empty());

  plant_previous();
  UpdaterActivation rolled = activate_copied_updater(source, target).value();
  rolled.roll_back();
  // After an explicit rollback the activation counts as finished, so its destructor has nothing
  // left to undo.
  EXPECT_TRUE(rolled.finished());
  EXPECT_EQ(file_bytes(target), "old updater");
}

// Besides the error text, each case checks that the old updater is still whole and that no staging
// directory stays behind.
TEST_F(Activation, RefusalsLeaveTheTargetAsItWas) {
  plant_previous();
  struct Case {
    const char* name;
    fs::path source, target;
    std::function<void()> prepare;
    std::string error;
  };
  // The case with the taken rollback path has to stay last, as its file is never removed and would
  // block any later activation of the same target. Where the system words part of an error, the
  // expected text comes from making the same call fail here.
  const std::vector<Case> cases = {
      {"missing source", scratch.path() / "missing.exe", target, [] {}, "updater payload is missing"},
      {"source is a directory", scratch.path(), target, [] {}, "updater payload is missing"},
      {"target without parent", source, "/", [] {}, "stable updater target has no parent"},
      {"parent is a file", source, target / "VantorixUpdater.exe", [] {},
       "create stable updater parent: " + testing::failure_text(platform::create_directories(target))},
      {"target without file name", source, target.parent_path() / "..", [] {},
       "stable updater target has no filename"},
      {"rollback path taken", source, target,
       [&] { platform::write_file(rollback, "someone else's").value(); }, "updater rollback path already exists"},
  };
  for (const Case& c : cases) {
    c.prepare();
    const Result<UpdaterActivation> activation = activate_copied_updater(c.source, c.target, quick_retry);
    ASSERT_FALSE(activation.has_value()) << c.name;
    EXPECT_EQ(activation.error().to_string(), c.error) << c.name;
    // This is the fixture's target, not the one of the case, which may be a path that cannot
    // exist.
    EXPECT_EQ(file_bytes(target), "old updater") << c.name;
    for (const std::string& name : names_in(target.parent_path())) {
      EXPECT_FALSE(name.starts_with(".vantorix-updater-activate-")) << c.name << ": " << name;
    }
  }
  EXPECT_EQ(file_bytes(rollback), "someone else's");
}

TEST_F(Activation, RetriesWhileThePreviousExecutableCannotBeMovedAside) {
  plant_previous();
  // Keeps the old executable from being moved until the returned function is called.
  const std::function<void()> release = testing::hold_against_moving(target);
  const Result<UpdaterActivation> refused = activate_copied_updater(source, target, quick_retry);
  ASSERT_FALSE(refused.has_value());
  // The system's message is taken from a replacement tried here while the file is still held. Once
  // it is released, the same call would succeed and swap the files.
  EXPECT_EQ(refused.error().to_string(),
            "move previous updater to rollback path: rename " + target.string() + ": " +
                testing::failure_text(platform::replace_file_keeping_previous(source, target, rollback)));
  // Giving up must leave no rollback file, or the next attempt would be refused because the path
  // is taken.
  EXPECT_FALSE(fs::exists(rollback));

  // Lets go after 150 ms. The activation below may retry 200 times at 10 ms, about two seconds, so
  // it fails at first and still has ample time to succeed.
  std::thread release_after_a_while([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    release();
  });
  Result<UpdaterActivation> activation = activate_copied_updater(source, target, {200, std::chrono::milliseconds(10)});
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  release_after_a_while.join();
  ASSERT_TRUE(activation.has_value()) << activation.error().to_string();
  EXPECT_EQ(file_bytes(target), "new updater");
  EXPECT_EQ(file_bytes(rollback), "old updater");
}

// Beyond pid_max on every Linux system: no process ever has this id.
constexpr std::uint32_t dead_process = 4194400;

TEST(ActivationLeftovers, ALaterStartRecoversWhatDeadProcessesLeft) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path();
  const fs::path target = root / "VantorixUpdater.exe";
  // The age matters, as recovery picks the newest rollback copy by its file time and not by its
  // process id.
  const auto plant_file = [&](const std::string& name, const std::string& bytes, int hours_ago) {
    platform::write_file(root / name, bytes).value();
    testing::make_entry_older(root / name, std::chrono::hours(hours_ago));
  };
  // Makes a half-filled staging directory. Its owner is named by an empty file, such as
  // owner-1234; without an owner that file is left out.
  const auto plant_activation = [&](const std::string& name, std::optional<std::uint32_t> owner) {
    fs::create_directories(root / name);
    platform::write_file(root / name / "VantorixUpdater.exe", "half copied").value();
    if (owner) platform::write_file(root / name / ("owner-" + std::to_string(*owner)), "").value();
  };
  const std::string rollback = ".VantorixUpdater.exe-rollback-";

  // No stable copy: the newest rollback copy of a dead process comes back.
  plant_file(rollback + std::to_string(dead_process), "older", 2);
  plant_file(rollback + std::to_string(dead_process + 1), "newer", 1);
  // A copy under this process's own id counts as left over too, although the process is running:
  // it is gone after the recovery.
  plant_file(rollback + std::to_string(platform::process_id()), "oldest", 3);
  const std::uint32_t live_process = testing::another_running_process_id();
  // The most recent copy that carries a process id, but its owner still runs, so it is neither
  // restored nor removed.
  plant_file(rollback + std::to_string(live_process), "live process", 0);
  // What follows the prefix is not a process id, so recovery leaves the file alone.
  plant_file(rollback + "x", "not ours", 0);
  plant_file("unrelated", "keep", 0);
  plant_activation(".vantorix-updater-activate-dead01", dead_process);
  plant_activation(".vantorix-updater-activate-mine01", platform::process_id());
  plant_activation(".vantorix-updater-activate-nomark", std::nullopt);
  plant_activation(".vantorix-updater-activate-live01", live_process);

  recover_activation_leftovers(target);
  EXPECT_EQ(file_bytes(target), "newer");
  // Of the four staging directories only the one with a live owner remains; those of the dead
  // process, of this process and without an owner are gone.
  EXPECT_EQ(names_in(root), (std::vector<std::string>{rollback + std::to_string(live_process), ".VantorixUpdater.exe-rollback-x",
                                                      ".vantorix-updater-activate-live01", "VantorixUpdater.exe",
                                                      "unrelated"}));

  // With a stable copy in place a dead process's rollback copy only goes away.
  plant_file(rollback + std::to_string(dead_process), "older", 0);
  recover_activation_leftovers(target);
  // The planted copy is more recent than the stable one and is still not restored: age counts only
  // when the stable copy is missing.
  EXPECT_EQ(file_bytes(target), "newer");
  EXPECT_FALSE(fs::exists(root / (rollback + std::to_string(dead_process))));
  // A root that does not exist has nothing to recover, and the call must simply return.
  recover_activation_leftovers(root / "missing-dir" / "VantorixUpdater.exe");
}

}  // namespace
}  // namespace vantorix::self_update
