/*
 * Installs the recording game under a name the test chooses and reads back the record it writes
 * when started. The record has three fixed lines, then an argument count, then one line for each
 * argument.
 */
#include "harness/recording_game.hpp"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {

std::string recording_game_bytes() {
  auto bytes = platform::read_file(platform::path_from_utf8(VANTORIX_RECORDING_GAME));
  if (!bytes.has_value()) throw std::runtime_error("read the recording game: " + bytes.error().to_string());
  return std::move(bytes).value();
}

void install_recording_game(const std::filesystem::path& executable) {
  const std::string bytes = recording_game_bytes();
  auto created = platform::create_directories(executable.parent_path());
  if (!created.has_value()) throw std::runtime_error(created.error().to_string());
  auto file = platform::File::create_truncate(executable, /*executable=*/true);
  // The checks stop at the first failure, and close() is among them because a write error may
  // surface only there.
  if (!file.has_value() || !file->write_all(std::as_bytes(std::span(bytes.data(), bytes.size()))).has_value() ||
      !file->close().has_value()) {
    throw std::runtime_error("install the recording game at " + platform::path_to_utf8(executable));
  }
}

// A record that cannot be read yet counts as not written, so the loop tries again every 10 ms and
// returns none after 20 seconds.
std::optional<GameRecord> wait_for_game_record(const std::filesystem::path& record) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto content = platform::read_file(record); content.has_value()) {
      std::istringstream lines(*content);
      GameRecord game;
      std::string count;
      std::getline(lines, game.executable);
      std::getline(lines, game.working_directory);
      std::getline(lines, game.standard_streams);
      std::getline(lines, count);
      for (std::string argument; std::getline(lines, argument);) game.arguments.push_back(argument);
      // The count guards against a partial record: a count of "3" followed by two argument lines
      // throws.
      if (count != std::to_string(game.arguments.size())) throw std::runtime_error("torn game record: " + *content);
      return game;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace vantorix::testing
