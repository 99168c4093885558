#pragma once

// The recording game: a real executable of this system that writes how it was started to
// the file VANTORIX_TEST_GAME_LOG names (recording_game_*.c).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorix::testing {

struct GameRecord {
  std::string executable;         // as the system reports the running program
  std::string working_directory;  // as the system reports it, links resolved
  // Standard input, output and error: "null" for the null device, "none", or "other".
  std::string standard_streams;
  std::vector<std::string> arguments;
};

// The bytes of the recording game's executable, to be installed under any name.
std::string recording_game_bytes();

// Installs the recording game at `executable`, creating its directories.
void install_recording_game(const std::filesystem::path& executable);

// The started game is not waited for, so poll for its record, for a bounded time.
std::optional<GameRecord> wait_for_game_record(const std::filesystem::path& record);

}  // namespace vantorix::testing
