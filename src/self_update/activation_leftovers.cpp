#include "self_update/activation_leftovers.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "self_update/updater_activation.hpp"
#include "self_update/updater_locations.hpp"

namespace vantorix::self_update {
namespace {

std::optional<std::uint32_t> parse_process_id(std::string_view digits) {
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return id;
}

// A leftover of a process that is gone; the running process has none of its own here.
bool owner_is_gone(std::optional<std::uint32_t> owner) {
  return !owner.has_value() || *owner == platform::process_id() || !platform::process_is_running(*owner);
}

// The owner recorded in an activation staging directory. A directory without a marker was
// cut short right after it was made.
std::optional<std::uint32_t> activation_owner(const std::filesystem::path& staging_directory) {
  const Result<std::vector<std::string>> names = platform::list_directory(staging_directory);
  if (!names.has_value()) return std::nullopt;
  for (const std::string& name : *names) {
    if (name.starts_with(activation_owner_marker_prefix)) {
      return parse_process_id(std::string_view(name).substr(activation_owner_marker_prefix.size()));
    }
  }
  return std::nullopt;
}

struct StaleRollback {
  std::filesystem::path path;
  std::uint64_t last_write = 0;
};

bool holds_regular_file(const std::filesystem::path& path) {
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(path);
  return metadata.has_value() && metadata->kind == platform::FileKind::regular;
}

}  // namespace

void recover_activation_leftovers(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  const Result<std::vector<std::string>> names = platform::list_directory(parent);
  if (!names.has_value()) return;
  const std::string rollback_prefix = rollback_name_prefix(target);

  std::vector<StaleRollback> rollbacks;
  for (const std::string& name : *names) {
    const std::filesystem::path path = parent / name;
    if (name.starts_with(activation_staging_prefix) && owner_is_gone(activation_owner(path))) {
      // Best effort: what stays is tried again at the next start.
      (void)remove_path(path);
    } else if (name.starts_with(rollback_prefix)) {
      const std::optional<std::uint32_t> owner = parse_process_id(std::string_view(name).substr(rollback_prefix.size()));
      if (owner.has_value() && owner_is_gone(owner)) {
        rollbacks.push_back({path, platform::last_write_time(path).value_or(0)});
      }
    }
  }
  if (!holds_regular_file(target) && !rollbacks.empty()) {
    auto newest = rollbacks.begin();
    for (auto it = rollbacks.begin(); it != rollbacks.end(); ++it) {
      if (it->last_write > newest->last_write) newest = it;
    }
    if (platform::rename_replace(newest->path, target).has_value()) rollbacks.erase(newest);
  }
  // Best effort too: a copy that stays is removed at a later start.
  for (const StaleRollback& rollback : rollbacks) (void)remove_path(rollback.path);
}

}  // namespace vantorix::self_update
