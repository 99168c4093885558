#include "self_update/self_update_failure_record.hpp"

#include <array>
#include <cstddef>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "records/locations.hpp"
#include "support/text.hpp"

namespace vantorix::self_update {
namespace {

constexpr std::size_t longest_record = 4096;

std::optional<std::filesystem::path> record_path() {
  const Result<UpdaterPaths> paths = updater_paths();
  if (!paths.has_value()) return std::nullopt;
  return paths->root / self_update_failure_file_name;
}

Result<std::string> read_bounded(const std::filesystem::path& path) {
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::open_read_no_follow(path));
  std::array<std::byte, longest_record> buffer{};
  VTX_ASSIGN_OR_RETURN(const std::size_t length, file.read_at(buffer, 0));
  return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string one_clean_line(std::string_view bytes) {
  std::string text = lossy_utf8(bytes);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

void record_self_update_failure(const Error& failure) {
  const std::optional<std::filesystem::path> path = record_path();
  if (!path.has_value() || !platform::create_directories(path->parent_path()).has_value()) return;
  const std::filesystem::path temporary =
      path->parent_path() / (".self-update-failure-" + std::to_string(platform::process_id()) + ".tmp");
  if (!platform::write_file_atomically(*path, failure.to_string(), {.temporary = temporary}).has_value()) {
    (void)platform::remove_name(temporary);
  }
}

std::optional<std::string> take_self_update_failure() {
  const std::optional<std::filesystem::path> path = record_path();
  if (!path.has_value()) return std::nullopt;
  const Result<std::string> bytes = read_bounded(*path);
  if (!bytes.has_value()) return std::nullopt;
  // Shown once: a record that cannot be removed is not shown at every start either.
  if (!platform::remove_name(*path).has_value()) return std::nullopt;
  std::string text = one_clean_line(*bytes);
  if (text.empty()) return std::nullopt;
  return "Could not update the updater: " + text;
}

}  // namespace vantorix::self_update
