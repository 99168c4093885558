#include "installation/install_release.hpp"

#include <memory>

#include "installation/activate_staged_tree.hpp"
#include "installation/assemble_chunked_tree.hpp"
#include "installation/chunked_staging.hpp"
#include "installation/extract_package.hpp"
#include "installation/install_lock.hpp"
#include "installation/interrupted_update_recovery.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/package_download.hpp"
#include "support/background_status.hpp"
#include "support/path_parts.hpp"
#include "system_support/display_path.hpp"
#include "system_support/in_use_retry.hpp"
#include "system_support/phase_times.hpp"
#include "system_support/temp_dir.hpp"
#include "update_check/kept_chunk_index.hpp"

namespace vantorix::installation {
namespace {

constexpr const char* installation_changed = "installation changed during the update check; run the updater again";

InstallReceipt new_receipt(const update_check::UpdateCheck& check, std::string installed_tree_sha256) {
  return InstallReceipt{
      .schema_version = 3,
      .platform = check.artifact.platform,
      .release = check.manifest.release,
      .release_sequence = check.manifest.sequence,
      .artifact_sha256 = check.artifact.sha256,
      .installed_tree_sha256 = std::move(installed_tree_sha256),
      .payload = check.artifact.payload,
  };
}

struct ActivatedTree {
  std::string staged_digest;
  std::optional<std::filesystem::path> backup;  // the previous tree, none for a first installation
};

Status check_game_executable(const update_check::UpdateCheck& check, const std::filesystem::path& payload_dir) {
  if (!update_check::game_executable_present(payload_dir, check.artifact.payload)) return fail("update package has no game executable");
  return {};
}

struct StagedTree {
  std::filesystem::path directory;
  std::string digest;
  // The complete staged tree's flush, running while the checks read it.
  std::unique_ptr<BackgroundStatus> flush;
};

std::unique_ptr<BackgroundStatus> start_flush(platform::FileSystemFlush flush) {
  return std::make_unique<BackgroundStatus>(
      [flush = std::make_shared<platform::FileSystemFlush>(std::move(flush))] { return flush->flush(); });
}

// An assembled tree shares most of a patch's files with the installed game, already on the
// disk: only the tree's own files are flushed, and of those it shares only their new names.
std::unique_ptr<BackgroundStatus> start_tree_flush(const std::filesystem::path& directory) {
  return std::make_unique<BackgroundStatus>([directory] { return platform::flush_tree_sharing_files(directory); });
}

// The new tree in the staging directory and its tree digest: assembled from chunks when the
// release has them, else extracted from the downloaded package.
Result<StagedTree> stage_tree(const update_check::UpdateCheck& check, const std::filesystem::path& staging_dir,
                              ProgressSink* progress) {
  if (check.chunked.has_value()) {
    VTX_ASSIGN_OR_RETURN(AssembledTree tree, assemble_chunked_tree(check, staging_dir, progress));
    end_phase("assembly");
    if (progress != nullptr) progress->begin(ProgressPhase::checking, 0);
    std::unique_ptr<BackgroundStatus> flush = start_tree_flush(tree.directory);
    VTX_TRY(check_game_executable(check, tree.directory));
    return StagedTree{std::move(tree.directory), std::move(tree.tree_sha256), std::move(flush)};
  }
  // Opened before anything is written that it must flush.
  VTX_ASSIGN_OR_RETURN_CONTEXT(platform::FileSystemFlush staged_flush, platform::FileSystemFlush::open(staging_dir),
                               "flush staged installation");
  const std::filesystem::path package = staging_dir / platform::path_from_utf8(check.artifact.filename);
  VTX_TRY(release_channel::download_package(check.client, check.artifact_url, check.artifact, package, progress));
  end_phase("download");
  VTX_ASSIGN_OR_RETURN(const StagedPayload payload, extract_package_hashing_payload(package, staging_dir, progress));
  end_phase("extraction");
  // Nothing reads the package any more. Gone now, its bytes need not reach the disk in the
  // flush; what stays of it on a failure goes with the staging directory.
  (void)platform::remove_name(package);
  if (progress != nullptr) progress->begin(ProgressPhase::checking, 0);
  std::unique_ptr<BackgroundStatus> flush = start_flush(std::move(staged_flush));
  VTX_TRY(check_game_executable(check, payload.directory));
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::string digest, payload.digest->finish(payload.directory), "hash staged installation");
  end_phase("staged hash");
  return StagedTree{payload.directory, std::move(digest), std::move(flush)};
}

// The new tree staged and checked, then swapped in.
Result<ActivatedTree> stage_and_activate(const update_check::UpdateCheck& check, const std::filesystem::path& staging_dir,
                                         ProgressSink* progress) {
  VTX_ASSIGN_OR_RETURN(StagedTree staged, stage_tree(check, staging_dir, progress));
  const std::filesystem::path& payload_dir = staged.directory;
  std::string& staged_digest = staged.digest;
  if (check.artifact.payload.has_value() && staged_digest != check.artifact.payload->tree_sha256) {
    return fail("staged Electron tree SHA-256 does not match manifest");
  }
  // Done before the swap, so that no power loss leaves a tree under the install name whose
  // files never reached the disk.
  VTX_TRY_CONTEXT(staged.flush->wait(), "flush staged installation");
  end_phase("flush");
  VTX_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> backup,
                       activate_staged_tree(payload_dir, check.locations.install_dir));
  end_phase("swap");
  return ActivatedTree{std::move(staged_digest), std::move(backup)};
}

// The check ran without the lock, so another updater may have committed meanwhile; under the
// lock the receipt must still be the one the check judged, or still damaged when the check
// found it so. Returns the damage found now.
Result<std::optional<Error>> confirm_receipt_unchanged(const update_check::UpdateCheck& check) {
  VTX_ASSIGN_OR_RETURN(ReceiptFile file, inspect_install_receipt(check.locations.receipt_path));
  // Damaged since the check: the failure the check would have given.
  if (file.damage.has_value() && !check.receipt_damage.has_value()) return fail(std::move(*file.damage));
  if (file.receipt != check.receipt || file.damage.has_value() != check.receipt_damage.has_value()) {
    return fail(installation_changed);
  }
  return std::move(file.damage);
}

Status move_damaged_receipt_aside(const std::filesystem::path& receipt_path, const Error& damage,
                                  const ReceiptMoveListener& report_move) {
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path aside, move_damaged_install_receipt_aside(receipt_path));
  if (report_move) {
    report_move("Moved a damaged install receipt aside: " + display_path(aside) + " (" + damage.to_string() + ")");
  }
  return {};
}

// A receipt that only advances vouches for the tree on disk, so the tree is judged again under
// the lock: it must still be the one the check hashed, and still match the package.
Status confirm_package_current(const update_check::UpdateCheck& check) {
  Result<std::string> digest = hash_tree(check.locations.install_dir);
  if (!digest.has_value() || digest.value() != check.installed_tree_sha256) return fail(installation_changed);
  const update_check::InstallationState state =
      update_check::assess_installation({check.receipt, check.installed_tree_sha256,
                           update_check::game_executable_present(check.locations.install_dir, check.artifact.payload)},
                          check.manifest, check.artifact, false);
  if (!state.package_current) return fail(installation_changed);
  return {};
}

}  // namespace

Status install_release(const update_check::UpdateCheck& check, const ReceiptMoveListener& report_move,
                       ProgressSink* progress) {
  if (check.up_to_date) return {};
  std::optional<std::filesystem::path> install_parent = parent_directory(check.locations.install_dir);
  if (!install_parent.has_value()) return fail("install target has no parent");
  VTX_TRY_CONTEXT(platform::create_directories(*install_parent), "create install parent");
  // Held until the backup and the staging directory below are gone, after the receipt commit.
  VTX_ASSIGN_OR_RETURN(const InstallLock lock, InstallLock::acquire(*install_parent));
  VTX_ASSIGN_OR_RETURN(const std::optional<Error> damage, confirm_receipt_unchanged(check));
  if (damage.has_value()) VTX_TRY(move_damaged_receipt_aside(check.locations.receipt_path, *damage, report_move));

  VTX_TRY_CONTEXT(platform::create_directories(check.locations.state_dir), "create updater state directory");
  if (check.package_current) {
    if (!check.installed_tree_sha256.has_value()) return fail("verified installation hash is unavailable");
    VTX_TRY(confirm_package_current(check));
    VTX_TRY(write_install_receipt(check.locations.receipt_path, new_receipt(check, *check.installed_tree_sha256)));
    remove_chunked_staging(check.locations.install_dir);
    return {};
  }

  // A package stages in a directory of its own, removed whatever happens; chunks in the one
  // that a later run resumes from, kept until a receipt describes the installed tree.
  std::optional<TempDir> package_staging;
  std::filesystem::path staging_dir;
  if (check.chunked.has_value()) {
    VTX_ASSIGN_OR_RETURN(staging_dir,
                         prepare_chunked_staging(check.locations.install_dir, check.chunked->index_sha256));
  } else {
    VTX_ASSIGN_OR_RETURN_CONTEXT(package_staging, TempDir::create(*install_parent, staging_dir_prefix),
                                 "create same-volume update staging directory");
    staging_dir = package_staging->path();
  }
  // Until the receipt commit the old receipt still describes the backup, which stays whole: a
  // run cut before it, or failing here, leaves the recovery a matching pair to restore.
  VTX_ASSIGN_OR_RETURN(const ActivatedTree activated, stage_and_activate(check, staging_dir, progress));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string installed_digest, hash_tree(check.locations.install_dir, {}, progress),
                               "verify installed game tree");
  if (installed_digest != activated.staged_digest) return fail("installed game hash changed during replacement");
  end_phase("installed hash");
  // On disk before the receipt names the new tree, so that the next update can plan with it.
  std::optional<std::string> kept_index;
  if (check.chunked.has_value()) {
    VTX_TRY(update_check::keep_chunk_index(check.locations.state_dir, check.chunked->index_sha256,
                                           check.chunked->index_bytes));
    kept_index = check.chunked->index_sha256;
  }
  VTX_TRY(write_install_receipt(check.locations.receipt_path, new_receipt(check, installed_digest)));
  end_phase("receipt");
  // The new tree is installed whatever happens to the previous one now: a backup or an index
  // of the previous tree that cannot be removed is a leftover for the next run's recovery.
  if (activated.backup.has_value()) {
    const std::filesystem::path& backup = *activated.backup;
    (void)retry_while_in_use(backup, [&] { return platform::remove_all(backup); });
  }
  update_check::remove_other_kept_chunk_indexes(check.locations.state_dir, kept_index);
  // What was staged from chunks was this installation's, or another release's: of no use now.
  remove_chunked_staging(check.locations.install_dir);
  return {};
}

}  // namespace vantorix::installation
