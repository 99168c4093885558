/*
 * Exchanges requests and answers with the Linux-side broker through files in one spool directory.
 * A caller draws a fresh name, sends its request under it and then polls for files that share the
 * name and differ in their suffix. Failures are reported as std::runtime_error.
 */
#include "harness/linux_side_broker_windows.hpp"

#include <array>
#include <stdexcept>
#include <thread>

#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"

namespace vantorix::testing::linux_side {

std::string new_request_name(const std::string& kind) {
  // 16 random bytes become 32 hex digits, so a name of kind "run" is "run-" and 32 digits.
  std::array<std::byte, 16> random{};
  if (!platform::fill_random(random).has_value()) throw std::runtime_error("no random bytes for a request name");
  return kind + "-" + hex_lower(random);
}

std::filesystem::path spool_file(const std::string& name, const std::string& suffix) {
  return platform::path_from_utf8(VANTORIX_LINUX_SIDE_BROKER_DIR) / (name + suffix);
}

void write_spool_file(const std::string& name, const std::string& suffix, const std::string& text) {
  const std::filesystem::path path = spool_file(name, suffix);
  std::filesystem::path temporary = path;
  // The temporary file is a sibling of the final one, for example NAME.request.tmp beside
  // NAME.request, so the rename stays within one directory.
  temporary += ".tmp";
  Status written = platform::write_file(temporary, text);
  // Runs only after a complete write; `written` then holds the error of whichever step failed.
  if (written.has_value()) written = platform::rename_replace(temporary, path);
  if (!written.has_value()) {
    throw std::runtime_error("cannot write " + platform::path_to_utf8(path) + ": " + written.error().to_string());
  }
}

void send_request(const std::string& name, const nlohmann::json& request) {
  write_spool_file(name, ".request", request.dump());
}

std::string wait_for_answer(const std::string& name, const std::string& answer, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // A read that fails counts as not answered yet and is tried again 10 ms later. The answer is
    // looked for before the refusal, and its file stays in the spool for the caller to remove.
    if (auto text = platform::read_file(spool_file(name, answer)); text.has_value()) return std::move(text).value();
    if (auto reason = platform::read_file(spool_file(name, ".failed")); reason.has_value()) {
      // The refusal is what the test must hear; a stale spool file only takes space.
      static_cast<void>(platform::remove_all(spool_file(name, ".failed")));
      throw std::runtime_error("the Linux-side broker refused: " + *reason);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the Linux-side broker did not answer; is its CTest fixture running?");
}

}  // namespace vantorix::testing::linux_side
