#include "self_update/updater_activation.hpp"

#include <string>
#include <thread>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "records/tree_digest.hpp"
#include "self_update/updater_locations.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::self_update {
namespace {

// Records the running process as the owner of an activation staging directory.
Status mark_activation_owner(const std::filesystem::path& staging_directory) {
  const std::string marker = std::string(activation_owner_marker_prefix) + std::to_string(platform::process_id());
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::create_new(staging_directory / marker, true));
  return file.close();
}

// Before the rename that activates it, so that a power loss cannot leave an empty or partial
// file under the stable name; the permissions set afterwards reach the disk with the rename's
// directory flush.
Status flush_file(const std::filesystem::path& path) {
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::open_read_write(path));
  VTX_TRY(file.flush());
  return file.close();
}

bool exists_no_follow(const std::filesystem::path& path) { return platform::metadata_no_follow(path).has_value(); }

// Whether the previous executable was renamed aside while it ran.
Result<bool> move_into_place(const std::filesystem::path& staged, const std::filesystem::path& target,
                             const std::filesystem::path& rollback, const RenameRetry& retry, RunningTarget running) {
  Status moved = fail("no attempt was made");
  for (int attempt = 1; attempt <= retry.attempts; ++attempt) {
    moved = platform::replace_file_keeping_previous(staged, target, rollback);
    if (moved.has_value()) return false;
    if (running == RunningTarget::move_aside && moved.error().is_in_use()) {
      moved = platform::replace_running_file_keeping_previous(staged, target, rollback);
      if (moved.has_value()) return true;
    }
    if (attempt < retry.attempts) std::this_thread::sleep_for(retry.interval);
  }
  return fail(std::move(moved).error().context("rename " + display_path(target)).context(
      "move previous updater to rollback path"));
}

}  // namespace

// Appended piece by piece: GCC 12 reports a false -Wrestrict for chains of + on strings.
std::string rollback_name_prefix(const std::filesystem::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += "-rollback-";
  return prefix;
}

std::filesystem::path rollback_path_for(const std::filesystem::path& target, std::uint32_t process_id) {
  std::string name = rollback_name_prefix(target);
  name += std::to_string(process_id);
  return target.parent_path() / name;
}

UpdaterActivation::UpdaterActivation(UpdaterActivation&& other) noexcept
    : target_(std::move(other.target_)),
      rollback_(std::move(other.rollback_)),
      rollback_may_be_running_(other.rollback_may_be_running_),
      finished_(other.finished_) {
  other.finished_ = true;
}

UpdaterActivation::~UpdaterActivation() {
  if (!finished_) roll_back();
}

Status UpdaterActivation::commit() {
  if (rollback_.has_value()) {
    if (Status removed = remove_path(*rollback_); !removed.has_value()) {
      if (rollback_may_be_running_ && removed.error().is_in_use()) {
        finished_ = true;
        return {};
      }
      roll_back();
      return fail(std::move(removed).error().context("remove previous updater after verified activation"));
    }
  }
  finished_ = true;
  return {};
}

void UpdaterActivation::roll_back() {
  finished_ = true;
  // Renaming the previous executable over the target leaves no moment without one. Rolling
  // back cannot fail: what cannot be undone stays for the next start's recovery.
  if (rollback_.has_value()) {
    (void)platform::rename_replace(*rollback_, target_);
  } else {
    (void)remove_path(target_);
  }
}

Result<UpdaterActivation> activate_copied_updater(const std::filesystem::path& source,
                                                  const std::filesystem::path& target, RenameRetry retry,
                                                  RunningTarget running) {
  const Result<platform::FileMetadata> source_metadata = platform::metadata_follow(source);
  if (!source_metadata.has_value() || source_metadata->kind != platform::FileKind::regular) {
    return fail("updater payload is missing");
  }
  const std::optional<std::filesystem::path> parent = parent_directory(target);
  if (!parent.has_value()) return fail("stable updater target has no parent");
  VTX_TRY_CONTEXT(platform::create_directories(*parent), "create stable updater parent");
  VTX_ASSIGN_OR_RETURN_CONTEXT(const TempDir staging, TempDir::create(*parent, activation_staging_prefix),
                               "create updater activation staging directory");
  VTX_TRY_CONTEXT(mark_activation_owner(staging.path()), "create updater activation staging directory");
  const std::optional<std::filesystem::path> name = final_name(target);
  if (!name.has_value()) return fail("stable updater target has no filename");

  const std::filesystem::path staged = staging.path() / *name;
  VTX_TRY_CONTEXT(platform::copy_file(source, staged), "copy updater executable");
  VTX_TRY_CONTEXT(flush_file(staged), "flush copied updater executable");
  VTX_TRY(platform::copy_permissions(source, staged));
  VTX_ASSIGN_OR_RETURN(const std::string source_digest, hash_file(source));
  VTX_ASSIGN_OR_RETURN(const std::string staged_digest, hash_file(staged));
  if (source_digest != staged_digest) return fail("copied updater payload changed");

  const std::filesystem::path rollback = rollback_path_for(target, platform::process_id());
  if (exists_no_follow(rollback)) return fail("updater rollback path already exists");
  std::optional<std::filesystem::path> kept_previous;
  bool previous_may_be_running = false;
  if (exists_no_follow(target)) {
    VTX_ASSIGN_OR_RETURN(previous_may_be_running, move_into_place(staged, target, rollback, retry, running));
    kept_previous = rollback;
  } else {
    VTX_TRY_CONTEXT(platform::rename_replace(staged, target), "activate copied updater");
  }
  UpdaterActivation activation(target, std::move(kept_previous), previous_may_be_running);
  VTX_TRY_CONTEXT(platform::flush_directory(*parent), "flush stable updater directory");

  // A target that cannot be read back is not trusted either: the previous one returns.
  VTX_ASSIGN_OR_RETURN(const std::string target_digest, hash_file(target));
  if (target_digest != source_digest) return fail("activated updater changed during replacement");
  return activation;
}

}  // namespace vantorix::self_update
