// The first-run bootstrap and the staging cleanup, run by the real, signed updater
// executables in a LOCALAPPDATA of their own.

#include "self_update/bootstrap.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/child_process.hpp"
#include "harness/system_features.hpp"
#include "harness/test_publisher.hpp"
#include "harness/test_system.hpp"
#include "harness/updater_sandbox.hpp"
#include "harness/window_unavailable.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::file_bytes;

// Holds a sandbox and a copy of the updater outside the stable location, in the place of an
// unpacked package. Tests put a chosen file at the stable path, or none, then run the copy and
// look at what became of that path.
class Bootstrap : public ::testing::Test {
 protected:
  Bootstrap() : package_copy(sandbox.copy_executable(VANTORIX_UPDATER_EXECUTABLE, sandbox.scratch.path() / "Vantorix" / "VantorixUpdater.exe")) {}

  // Starts the package's copy as a player would and waits for the process it hands over to.
  testing::ChildOutcome start_package_copy_and_wait_for_handover() {
    // The stable copy is a separate process that run_child does not report on, so its start is
    // seen through its effect: it cleans the staging directory, and the planted entry disappears.
    // The entry must be planted before the child runs. The outcome returned is that of the package
    // copy alone.
    const fs::path marker = sandbox.plant_stale_staging_entry();
    testing::ChildOutcome outcome = testing::run_child(package_copy, {});
    EXPECT_TRUE(eventually([&] { return !fs::exists(marker); })) << "the stable copy did not start";
    return outcome;
  }

  // Declared before package_copy, because the constructor uses the sandbox to make that copy.
  testing::UpdaterSandbox sandbox;
  fs::path package_copy;
};

TEST_F(Bootstrap, FirstStartInstallsTheStableCopyAndHandsOverToIt) {
  const testing::ChildOutcome first = start_package_copy_and_wait_for_handover();
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  EXPECT_EQ(first.standard_error, "");
  EXPECT_EQ(file_bytes(sandbox.stable()), file_bytes(VANTORIX_UPDATER_EXECUTABLE));
  EXPECT_EQ(fs::status(sandbox.stable()).permissions(), fs::status(VANTORIX_UPDATER_EXECUTABLE).permissions());
  // The process handed over to may still be at work after the first one has ended, so this waits
  // instead of checking once.
  EXPECT_TRUE(eventually([&] { return sandbox.leftovers().empty(); }));
}

// The package copy is the next build and the stable copy the current one. The stable bytes must
// stay those of the current build, and the unchanged file identity shows that the file wasn't
// swapped for an identical one either.
TEST_F(Bootstrap, ATrustedStableCopyIsStartedUntouchedEvenWhenOlder) {
  sandbox.copy_executable(VANTORIX_UPDATER_EXECUTABLE, sandbox.stable());
  package_copy = sandbox.copy_executable(VANTORIX_NEXT_UPDATER_EXECUTABLE, package_copy);
  const std::uint64_t stable_inode = testing::file_identity(sandbox.stable());
  const testing::ChildOutcome run = start_package_copy_and_wait_for_handover();
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(testing::file_identity(sandbox.stable()), stable_inode);
  EXPECT_EQ(file_bytes(sandbox.stable()), file_bytes(VANTORIX_UPDATER_EXECUTABLE));
  EXPECT_TRUE(sandbox.leftovers().empty());
}

TEST_F(Bootstrap, AnUntrustedStableCopyIsReplaced) {
  const fs::path unsigned_build = sandbox.scratch.path() / "unsigned";
  testing::copy_without_signature(VANTORIX_UPDATER_EXECUTABLE, unsigned_build);
  std::string tampered = file_bytes(VANTORIX_UPDATER_EXECUTABLE);
  // Flips the lowest bit of the middle byte, so the file keeps its size and still carries a
  // signature, which no longer fits the content. In a file of 1000 bytes this is the byte at
  // offset 500.
  tampered[tampered.size() / 2] ^= 1;
  for (const std::string& stable_bytes : {file_bytes(unsigned_build), tampered}) {
    fs::create_directories(sandbox.updater_root());
    // The copy that the last round started may still be running, and Windows lets no running
    // executable be overwritten.
    ASSERT_TRUE(eventually([&] { return platform::write_file(sandbox.stable(), stable_bytes).has_value(); }));
    // The stable file is written as plain bytes, so it's given the mode of an executable; a
    // missing execute bit then can't be the cause of the replacement.
    fs::permissions(sandbox.stable(), fs::perms(0755));
    const testing::ChildOutcome run = start_package_copy_and_wait_for_handover();
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(file_bytes(sandbox.stable()), file_bytes(VANTORIX_UPDATER_EXECUTABLE));
    EXPECT_TRUE(eventually([&] { return sandbox.leftovers().empty(); }));
  }
}

// There is no handover here, so the child is run directly. The same process reports the failed
// installation, cleans the staging directory and goes on to its window, which means the marker can
// be checked at once, without waiting.
TEST_F(Bootstrap, AnUnsignedRunningCopyInstallsNothingAndOpensItsOwnWindow) {
  testing::copy_without_signature(VANTORIX_UPDATER_EXECUTABLE, package_copy);
  const fs::path marker = sandbox.plant_stale_staging_entry();
  const testing::ChildOutcome run = testing::run_child(package_copy, {});
  EXPECT_THAT(run.standard_error, testing::stops_without_a_display(
                                      "Could not install the updater launcher copy: Windows updater signature is not trusted\n"));
  EXPECT_FALSE(fs::exists(sandbox.stable()));
  EXPECT_FALSE(fs::exists(marker)) << "the running copy goes on to its own window start";
}

// Two ways of starting skip the installation: running from the stable path, and running from
// elsewhere with --resume-updater-bootstrap. Both reach the window start with no report line
// before it, and the file identity shows that neither replaced the stable file.
TEST_F(Bootstrap, TheStableCopyItselfAndAResumedCopyDoNotBootstrap) {
  sandbox.copy_executable(VANTORIX_UPDATER_EXECUTABLE, sandbox.stable());
  const std::uint64_t stable_inode = testing::file_identity(sandbox.stable());
  const testing::ChildOutcome stable_run = testing::run_child(sandbox.stable(), {});
  EXPECT_THAT(stable_run.standard_error, testing::stops_without_a_display());
  const testing::ChildOutcome resumed = testing::run_child(package_copy, {"--resume-updater-bootstrap"});
  EXPECT_THAT(resumed.standard_error, testing::stops_without_a_display());
  EXPECT_EQ(testing::file_identity(sandbox.stable()), stable_inode);
  EXPECT_TRUE(sandbox.leftovers().empty());
}

TEST_F(Bootstrap, WithoutAnyDataDirectoryBothReportLinesAppear) {
  testing::EnvironmentOverride environment;
  // All three variables are removed, so no data directory can be derived from any of them.
  // Installation and cleanup then fail one after the other, each with its own line, and neither
  // failure keeps the updater from its window start.
  environment.set("LOCALAPPDATA", std::nullopt).set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt);
  const testing::ChildOutcome run = testing::run_child(package_copy, {});
  EXPECT_THAT(run.standard_error,
              testing::stops_without_a_display("Could not install the updater launcher copy: LOCALAPPDATA is unavailable\n"
                                               "Could not clean old updater staging files: LOCALAPPDATA is unavailable\n"));
}

// Age alone decides: a directory with content, and a plain file without the updater- prefix, both
// go once they're old enough. Entries from the future stay.
TEST(StagingCleanup, RemovesEntriesOnceTheyAre24HoursOld) {
  testing::UpdaterSandbox sandbox;
  const auto plant = [&](const std::string& name, std::chrono::seconds age, bool directory) {
    const fs::path entry = sandbox.staging_root() / name;
    if (directory) {
      fs::create_directories(entry / "deep");
      platform::write_file(entry / "deep" / "VantorixUpdater.exe", "x").value();
    } else {
      fs::create_directories(sandbox.staging_root());
      platform::write_file(entry, "x").value();
    }
    // The age is set last, because creating something inside a directory renews that directory's
    // modification time.
    testing::make_entry_older(entry, age);
  };
  using std::chrono::hours;
  using std::chrono::minutes;
  plant("updater-23h000", hours(23), true);
  // The extra minute puts the entry clearly past the limit, while the 23 hour entry has an hour to
  // spare if the test runs slowly.
  plant("updater-24h000", hours(24) + minutes(1), true);
  plant("updater-old000", hours(24 * 30), true);
  plant("stray-old-file", hours(48), false);
  // A negative age puts the time one hour ahead of the clock. Such an entry counts as not yet old,
  // as after a clock that was set back.
  plant("updater-future", -hours(1), true);
  plant("updater-fresh0", std::chrono::seconds(0), true);

  ::testing::internal::CaptureStderr();
  clean_stale_self_update_staging();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> names = platform::list_directory(sandbox.staging_root()).value();
  // A directory listing has no promised order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"updater-23h000", "updater-fresh0", "updater-future"}));

  // A staging directory that doesn't exist is the normal state before any update, and must pass
  // without a report.
  fs::remove_all(sandbox.staging_root());
  ::testing::internal::CaptureStderr();
  clean_stale_self_update_staging();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(StagingCleanup, ReportsAStagingRootItCannotRead) {
  if (!testing::links_can_be_made()) GTEST_SKIP() << testing::no_links;
  testing::UpdaterSandbox sandbox;
  fs::create_directories(sandbox.updater_root());
  // The link points to itself, so following it ends in a loop error. This makes the directory
  // unreadable even for a user whom file permissions wouldn't stop.
  fs::create_symlink(sandbox.staging_root(), sandbox.staging_root());
  ::testing::internal::CaptureStderr();
  clean_stale_self_update_staging();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not clean old updater staging files: read updater self-update staging directory: Too many levels of symbolic links\n");
}

}  // namespace
}  // namespace vantorix::self_update
