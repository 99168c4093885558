/*
 * Checks what launch_game hands to the program it starts, and what it reports when there is no
 * program to start. A test puts a recording game into an installation below a scratch directory,
 * launches it, and compares the record it leaves with the expected executable, working directory,
 * streams and arguments. The path of that record reaches the game through an environment variable,
 * which the fixture sets before the launch.
 */
#include "frontends/game_launch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/environment.hpp"
#include "harness/recording_game.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace vantorix::frontends {
namespace {

namespace fs = std::filesystem;

std::string canonical_text(const fs::path& path) { return platform::path_to_utf8(platform::canonical_path(path).value()); }

// The system's own text for opening a file that is not there, as the launch meets it.
std::string missing_file_text(const fs::path& path) { return platform::File::open_read(path).error().to_string(); }

class GameLaunch : public ::testing::Test {
 protected:
  // Stays the first member: install_dir_ and record_ are initialised from its path, and members
  // are initialised in the order of their declaration.
  TempDir scratch_ = testing::make_scratch_dir();
  fs::path install_dir_ = scratch_.path() / "Vantorix";
  fs::path record_ = scratch_.path() / "launch-record";
  testing::EnvironmentOverride environment_;

  GameLaunch() { environment_.set("VANTORIX_TEST_GAME_LOG", platform::path_to_utf8(record_)); }

  // The game at `executable` was started with the installation directory as its working
  // directory, the null device as its standard streams and the one launch argument.
  void expect_started(const fs::path& executable) {
    // The game runs as a process of its own and may write its record after launch_game has
    // returned, so the record is waited for.
    const std::optional<testing::GameRecord> record = testing::wait_for_game_record(record_);
    ASSERT_TRUE(record.has_value()) << "the game never started";
    EXPECT_EQ(record->executable, canonical_text(executable));
    EXPECT_EQ(record->working_directory, canonical_text(install_dir_));
    EXPECT_EQ(record->standard_streams, "null null null");
    EXPECT_EQ(record->arguments, std::vector<std::string>{"--launched-by-updater"});
  }
};

TEST_F(GameLaunch, StartsTheLegacyExecutableInTheInstallationDirectory) {
  testing::install_recording_game(install_dir_ / "vantorix.exe");
  const Status launched = launch_game(install_dir_, std::nullopt);
  ASSERT_TRUE(launched.has_value()) << launched.error().to_string();
  expect_started(install_dir_ / "vantorix.exe");
}

TEST_F(GameLaunch, StartsTheElectronExecutableWithTheInstallationDirectoryAsWorkingDirectory) {
  // A legacy executable beside it must not be the one started.
  testing::install_recording_game(install_dir_ / "vantorix.exe");
  testing::install_recording_game(install_dir_ / "bin" / "game.exe");
  const ElectronTree tree{.executable = "bin/game.exe", .tree_sha256 = std::string(64, 'a')};
  const Status launched = launch_game(install_dir_, tree);
  ASSERT_TRUE(launched.has_value()) << launched.error().to_string();
  expect_started(install_dir_ / "bin" / "game.exe");
}

TEST_F(GameLaunch, RelativeInstallationDirectoryIsResolvedFromTheUpdatersWorkingDirectory) {
  testing::install_recording_game(install_dir_ / "bin" / "game.exe");
  const fs::path previous = fs::current_path();
  fs::current_path(scratch_.path());
  // The relative name resolves to install_dir_ while the scratch directory is current;
  // expect_started then compares with the absolute paths.
  const Status launched = launch_game("Vantorix", ElectronTree{.executable = "bin/game.exe", .tree_sha256 = ""});
  // Restored before the assertions, because a failed ASSERT leaves the test body at once and later
  // tests in this process would run in the scratch directory.
  fs::current_path(previous);
  ASSERT_TRUE(launched.has_value()) << launched.error().to_string();
  expect_started(install_dir_ / "bin" / "game.exe");
}

TEST_F(GameLaunch, MissingExecutableFailsWithTheOperatingSystemError) {
  // With the directory present, the missing executable is what makes the launch fail, not a
  // missing working directory.
  ASSERT_TRUE(platform::create_directories(install_dir_).has_value());
  const Status legacy = launch_game(install_dir_, std::nullopt);
  ASSERT_FALSE(legacy.has_value());
  EXPECT_EQ(legacy.error().to_string(), "launch Windows game: " + missing_file_text(install_dir_ / "vantorix.exe"));

  const Status electron = launch_game(install_dir_, ElectronTree{.executable = "bin/game.exe", .tree_sha256 = ""});
  ASSERT_FALSE(electron.has_value());
  EXPECT_EQ(electron.error().to_string(),
            "launch Windows game: " + missing_file_text(install_dir_ / "bin" / "game.exe"));
}

}  // namespace
}  // namespace vantorix::frontends
