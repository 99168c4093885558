#include "frontends/game_launch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.hpp"
#include "support/scratch_dir.hpp"

namespace vantorix::frontends {
namespace {

namespace fs = std::filesystem;

// A stand-in game: a shell script that records its physical working directory, its
// argument count and its arguments, one per line. The record appears by rename, so a
// reader never sees it half written.
void write_recording_game(const fs::path& executable, const fs::path& record) {
  ASSERT_TRUE(platform::create_directories(executable.parent_path()).has_value());
  const std::string script =
      "#!/bin/sh\n{ pwd -P; echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() +
      ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
  auto file = platform::File::create_truncate(executable, /*executable=*/true);
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  ASSERT_TRUE(file->write_all(std::as_bytes(std::span(script.data(), script.size()))).has_value());
  ASSERT_TRUE(file->close().has_value());
}

// The detached game is not waited for, so poll for its record, for a bounded time.
std::optional<std::string> wait_for_record(const fs::path& record) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto content = platform::read_file(record); content.has_value()) return std::move(content).value();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::string expected_record(const fs::path& install_dir) {
  return fs::canonical(install_dir).string() + "\n1\n--launched-by-updater\n";
}

class GameLaunch : public ::testing::Test {
 protected:
  TempDir scratch_ = testing::make_scratch_dir();
  fs::path install_dir_ = scratch_.path() / "Vantorix";
  fs::path record_ = scratch_.path() / "launch-record";
};

TEST_F(GameLaunch, StartsTheLegacyExecutableInTheInstallationDirectory) {
  write_recording_game(install_dir_ / "vantorix.exe", record_);
  const Status launched = launch_game(install_dir_, std::nullopt);
  ASSERT_TRUE(launched.has_value()) << launched.error().to_string();
  EXPECT_EQ(wait_for_record(record_), expected_record(install_dir_));
}

TEST_F(GameLaunch, StartsTheElectronExecutableWithTheInstallationDirectoryAsWorkingDirectory) {
  // A legacy executable beside it must not be the one started.
  write_recording_game(install_dir_ / "vantorix.exe", scratch_.path() / "wrong-game-started");
  write_recording_game(install_dir_ / "bin" / "game.exe", record_);
  const ElectronTree tree{.executable = "bin/game.exe", .tree_sha256 = std::string(64, 'a')};
  const Status launched = launch_game(install_dir_, tree);
  ASSERT_TRUE(launched.has_value()) << launched.error().to_string();
  EXPECT_EQ(wait_for_record(record_), expected_record(install_dir_));
  EXPECT_FALSE(fs::exists(scratch_.path() / "wrong-game-started"));
}

TEST_F(GameLaunch, RelativeInstallationDirectoryIsResolvedFromTheUpdatersWorkingDirectory) {
  write_recording_game(install_dir_ / "bin" / "game.exe", record_);
  const fs::path previous = fs::current_path();
  fs::current_path(scratch_.path());
  const Status launched = launch_game("Vantorix", ElectronTree{.executable = "bin/game.exe", .tree_sha256 = ""});
  fs::current_path(previous);
  ASSERT_TRUE(launched.has_value()) << launched.error().to_string();
  EXPECT_EQ(wait_for_record(record_), expected_record(install_dir_));
}

TEST_F(GameLaunch, MissingExecutableFailsWithTheOperatingSystemError) {
  ASSERT_TRUE(platform::create_directories(install_dir_).has_value());
  const Status legacy = launch_game(install_dir_, std::nullopt);
  ASSERT_FALSE(legacy.has_value());
  EXPECT_EQ(legacy.error().to_string(), "launch Windows game: No such file or directory");

  const Status electron = launch_game(install_dir_, ElectronTree{.executable = "bin/game.exe", .tree_sha256 = ""});
  ASSERT_FALSE(electron.has_value());
  EXPECT_EQ(electron.error().to_string(), "launch Windows game: No such file or directory");
}

}  // namespace
}  // namespace vantorix::frontends
