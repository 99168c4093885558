#include "installation/interrupted_update_recovery.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "installation/activate_staged_tree.hpp"
#include "installation/chunked_staging.hpp"
#include "installation/install_lock.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "records/install_receipt.hpp"
#include "records/tree_digest.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"
#include "system_support/in_use_retry.hpp"
#include "system_support/temp_dir.hpp"
#include "update_check/kept_chunk_index.hpp"

namespace vantorix::installation {
namespace {

constexpr std::size_t staging_suffix_length = 6;

bool is_ascii_alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// `name` is `prefix` followed by a non-empty run of characters that `allowed` accepts.
bool prefix_then(std::string_view name, std::string_view prefix, bool (*allowed)(char)) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), allowed);
}

// One kind of leftover: the names an installation gives it in one directory, and the kind
// of entry it creates under that name.
struct LeftoverRule {
  std::filesystem::path directory;
  std::function<bool(std::string_view)> matches;
  platform::FileKind kind;
  bool is_backup = false;
};

// A kept chunk index describes a tree; one that does not describe the tree its receipt
// names (a run cut before its receipt commit, or before it removed the previous index) is of
// no use to any later run.
std::function<bool(std::string_view)> stale_kept_index(const Locations& locations) {
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(locations.receipt_path);
  std::optional<std::string> tree;
  if (read.has_value() && read->has_value()) tree = (*read)->installed_tree_sha256;
  return [state_dir = locations.state_dir, tree](std::string_view name) {
    if (!update_check::is_kept_chunk_index_name(name)) return false;
    return !tree.has_value() ||
           update_check::kept_chunk_index_tree_digest(state_dir / platform::path_from_utf8(name)) != tree;
  };
}

// Older updaters kept fetched chunks in a cache of their own in the state directory.
constexpr std::string_view former_chunk_cache_name = "chunk-cache";

// The staging directory of chunks stays for the next run to resume from, unless it is
// damaged or spent.
std::function<bool(std::string_view)> spent_chunked_staging(const Locations& locations, const std::string& name) {
  return [locations, name](std::string_view entry) {
    if (entry != name) return false;
    const Result<std::filesystem::path> staging = chunked_staging_path(locations.install_dir);
    return staging.has_value() && chunked_staging_is_spent(*staging, locations);
  };
}

std::vector<LeftoverRule> leftover_rules(const Locations& locations, const std::filesystem::path& install_parent,
                                         const std::string& backup_prefix, const std::string& chunked_staging_name) {
  return {
      {install_parent,
       [](std::string_view name) {
         return name.size() == staging_dir_prefix.size() + staging_suffix_length &&
                prefix_then(name, staging_dir_prefix, is_ascii_alphanumeric);
       },
       platform::FileKind::directory},
      {install_parent, [backup_prefix](std::string_view name) { return prefix_then(name, backup_prefix, is_ascii_digit); },
       platform::FileKind::directory, true},
      {locations.state_dir,
       [](std::string_view name) { return prefix_then(name, install_receipt_temporary_prefix, is_ascii_digit); },
       platform::FileKind::regular},
      {locations.state_dir, update_check::is_kept_chunk_index_temporary_name, platform::FileKind::regular},
      {locations.state_dir, stale_kept_index(locations), platform::FileKind::regular},
      {install_parent, spent_chunked_staging(locations, chunked_staging_name), platform::FileKind::directory},
      {locations.state_dir, [](std::string_view name) { return name == former_chunk_cache_name; },
       platform::FileKind::directory},
  };
}

struct Leftovers {
  std::vector<std::filesystem::path> backups;
  std::vector<std::pair<std::filesystem::path, const LeftoverRule*>> all;  // backups included
};

// The entries of the rule's directory that it names, read without following links. A
// directory that does not exist holds none.
Status find_entries(const LeftoverRule& rule, std::vector<std::filesystem::path>& found) {
  Result<std::vector<std::string>> names = platform::list_directory(rule.directory);
  if (!names.has_value()) {
    if (names.error().is_not_found()) return {};
    return fail(std::move(names).error().context("look for interrupted updates in " + display_path(rule.directory)));
  }
  for (const std::string& name : *names) {
    if (!rule.matches(name)) continue;
    const std::filesystem::path path = rule.directory / platform::path_from_utf8(name);
    const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(path);
    if (metadata.has_value() && metadata->kind == rule.kind) found.push_back(path);
  }
  return {};
}

Result<Leftovers> find_leftovers(const std::vector<LeftoverRule>& rules) {
  Leftovers leftovers;
  for (const LeftoverRule& rule : rules) {
    std::vector<std::filesystem::path> found;
    VTX_TRY(find_entries(rule, found));
    for (const std::filesystem::path& path : found) {
      if (rule.is_backup) leftovers.backups.push_back(path);
      leftovers.all.emplace_back(path, &rule);
    }
  }
  return leftovers;
}

// The last guard before a recursive delete of something an earlier run left: the path must
// be a name that its rule gives, directly inside the rule's directory.
Status remove_leftover(const std::filesystem::path& path, const LeftoverRule& rule) {
  const std::filesystem::path name = path.filename();
  if (path.parent_path() != rule.directory || name.empty() || !rule.matches(platform::path_to_utf8(name))) {
    return fail("refusing to remove " + display_path(path) + ": not a leftover of an update");
  }
  VTX_TRY_CONTEXT(retry_while_in_use(path, [&] { return platform::remove_all(path); }),
                  "remove interrupted update leftover " + display_path(path));
  return {};
}

// The backup renamed last: when the game directory is missing, the run that renamed it was cut
// before its staged tree took the place.
std::filesystem::path newest(const std::vector<std::filesystem::path>& backups) {
  const auto change_time = [](const std::filesystem::path& path) {
    const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(path);
    return metadata.has_value() ? metadata->change_time : 0;
  };
  return *std::max_element(backups.begin(), backups.end(), [&](const auto& a, const auto& b) {
    const auto time_a = change_time(a);
    const auto time_b = change_time(b);
    return time_a != time_b ? time_a < time_b : a < b;
  });
}

bool is_missing(const std::filesystem::path& path) {
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(path);
  return !metadata.has_value() && metadata.error().is_not_found();
}

// The receipt vouches for the tree at `root`: it hashes to the receipt's digest.
bool receipt_describes(const std::optional<InstallReceipt>& receipt, const std::filesystem::path& root) {
  if (!receipt.has_value()) return false;
  const Result<std::string> digest = hash_tree(root);
  return digest.has_value() && *digest == receipt->installed_tree_sha256;
}

// A run leaves the game directory and a backup side by side only between its swap and the
// removal of the backup. Cut before its receipt commit, the receipt still describes the backup,
// which is whole; cut after it, the receipt describes the game directory and the backup may be
// partly removed. So the game directory is hashed first and kept when the receipt describes
// it; otherwise the newest backup takes its place when the receipt describes that. When
// neither matches, nothing vouches for either and the game directory stays.
std::optional<std::filesystem::path> backup_to_put_back(const Locations& locations,
                                                        const std::vector<std::filesystem::path>& backups) {
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(locations.receipt_path);
  const std::optional<InstallReceipt> receipt = read.has_value() ? *read : std::nullopt;
  if (!receipt.has_value() || receipt_describes(receipt, locations.install_dir)) return std::nullopt;
  const std::filesystem::path backup = newest(backups);
  if (!receipt_describes(receipt, backup)) return std::nullopt;
  return backup;
}

// Moves the game directory into a new staging directory, a leftover that any later recovery
// removes, so that a cut at any point leaves either the game directory or the backup to restore.
Result<std::filesystem::path> move_game_aside(const std::filesystem::path& install_dir,
                                              const std::filesystem::path& install_parent) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(TempDir aside, TempDir::create(install_parent, staging_dir_prefix),
                               "create same-volume update staging directory");
  VTX_TRY_CONTEXT(retry_while_in_use(install_dir,
                                     [&] { return platform::rename_replace(install_dir, aside.path() / "replaced"); }),
                  "move aside the tree its receipt does not describe");
  return aside.keep();
}

Result<RecoveryReport> recover_under_lock(const InstallLock&, const Locations& locations,
                                          const std::filesystem::path& install_parent,
                                          const std::vector<LeftoverRule>& rules) {
  VTX_ASSIGN_OR_RETURN(const Leftovers leftovers, find_leftovers(rules));
  RecoveryReport report;
  if (!leftovers.backups.empty()) {
    std::optional<std::filesystem::path> backup;
    std::optional<std::filesystem::path> set_aside;
    if (is_missing(locations.install_dir)) {
      backup = newest(leftovers.backups);
    } else {
      backup = backup_to_put_back(locations, leftovers.backups);
      if (backup.has_value()) {
        VTX_ASSIGN_OR_RETURN(set_aside, move_game_aside(locations.install_dir, install_parent));
      }
    }
    if (backup.has_value()) {
      VTX_TRY_CONTEXT(retry_while_in_use(*backup, [&] { return platform::rename_replace(*backup, locations.install_dir); }),
                      "restore the previous installation from " + display_path(*backup));
      report.restored_from = backup;
    }
    if (set_aside.has_value()) {
      VTX_TRY_CONTEXT(platform::remove_all(*set_aside), "remove interrupted update leftover " + display_path(*set_aside));
      ++report.removed_paths;
    }
  }
  for (const auto& [path, rule] : leftovers.all) {
    if (path == report.restored_from) continue;
    VTX_TRY(remove_leftover(path, *rule));
    ++report.removed_paths;
  }
  return report;
}

}  // namespace

Result<RecoveryReport> recover_interrupted_updates(const Locations& locations) {
  std::optional<std::filesystem::path> install_parent = parent_directory(locations.install_dir);
  if (!install_parent.has_value()) return fail("install target has no parent");
  VTX_ASSIGN_OR_RETURN(const std::string backup_prefix, update_backup_prefix(locations.install_dir));
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path chunked_staging, chunked_staging_path(locations.install_dir));
  const std::vector<LeftoverRule> rules =
      leftover_rules(locations, *install_parent, backup_prefix, platform::path_to_utf8(chunked_staging.filename()));

  VTX_ASSIGN_OR_RETURN(const Leftovers seen, find_leftovers(rules));
  if (seen.all.empty()) return RecoveryReport{};
  // Receipt temporary files may be all there is, with the install parent gone.
  VTX_TRY_CONTEXT(platform::create_directories(*install_parent), "create install parent");
  VTX_ASSIGN_OR_RETURN(const InstallLock lock, InstallLock::acquire(*install_parent));
  return recover_under_lock(lock, locations, *install_parent, rules);
}

std::string describe_recovery(const RecoveryReport& report, const std::filesystem::path& install_dir) {
  std::string line = "Recovered an interrupted update: ";
  if (report.restored_from.has_value()) {
    line += "restored " + display_path(install_dir) + " from " + display_path(*report.restored_from);
    if (report.removed_paths > 0) line += ", ";
  }
  if (report.removed_paths > 0) {
    line += "removed " + std::to_string(report.removed_paths) +
            (report.removed_paths == 1 ? " leftover path" : " leftover paths");
  }
  return line;
}

}  // namespace vantorix::installation
