/*
 * Replaces the stable updater with the help of a second process. The first process downloads the
 * new executable into a staging directory, writes a transaction file beside it and starts that
 * executable as the helper. The helper checks the transaction against the paths it works out
 * itself, checks its own hash and signature, and then activates a copy of itself at the stable
 * path. With a window to restart, the first process returns once the helper has started; without
 * one it waits for the helper and then checks the installed file itself.
 */
#include "self_update/self_update.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

#include "platform/executable_signature.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "records/locations.hpp"
#include "records/manifest.hpp"
#include "records/self_update_transaction.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/package_download.hpp"
#include "self_update/activation_leftovers.hpp"
#include "self_update/transaction_file.hpp"
#include "self_update/updater_locations.hpp"
#include "support/hex.hpp"
#include "support/path_parts.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::self_update {
namespace {

// Steps up to the candidate's hash: a failure removes the candidate directory with the
// TempDir.
Result<std::string> download_candidate(const update_check::UpdaterUpdate& update,
                                       const update_check::UpdateCheck& check, const Path& candidate,
                                       ProgressSink* progress) {
  VTX_TRY(release_channel::download_package(check.client, update.url, update.artifact, candidate, progress));
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(candidate);
  // The entry itself is judged, so a link or a directory under the candidate's name is reported as
  // missing.
  if (!metadata.has_value() || metadata->kind != platform::FileKind::regular) {
    return fail("Windows updater executable is missing");
  }
  // Progress is optional: the headless route passes none.
  if (progress != nullptr) progress->begin(ProgressPhase::verifying, 0);
  // The hash is taken from the file on disk; it goes into the transaction, and the helper later
  // hashes the same file again to notice a change in between.
  VTX_ASSIGN_OR_RETURN(std::string digest, hash_file(candidate));
  // The download is written as plain data; the helper must be able to start it.
  VTX_TRY_CONTEXT(platform::make_executable(candidate), "make staged updater executable");
  return digest;
}

// A candidate in place with its transaction, ready for its helper.
struct StagedCandidate {
  // Lies in a fresh directory under the staging root, under the artifact's own file name.
  Path candidate;
  // Sits in the candidate's directory; its path is what the helper receives on its command line.
  Path transaction;
};

Result<StagedCandidate> stage_candidate(const update_check::UpdateCheck& check, bool restart_window,
                                        ProgressSink* progress = nullptr) {
  // run_updater_self_update dereferences updater_update after staging and relies on this test for
  // it.
  if (!check.updater_update.has_value()) return fail("no updater update is prepared");
  const update_check::UpdaterUpdate& update = *check.updater_update;
  const Path& named_root = check.locations.updater.self_update_staging;
  VTX_TRY_CONTEXT(platform::create_directories(named_root), "create updater self-update staging root");
  // The candidate and transaction paths are built on this root and used by another process, so
  // they must not depend on this one's working directory.
  VTX_ASSIGN_OR_RETURN_CONTEXT(const Path staging_root, platform::absolute_path(named_root),
                               "create updater self-update staging directory");
  VTX_ASSIGN_OR_RETURN_CONTEXT(TempDir candidate_dir, TempDir::create(staging_root, "updater-"),
                               "create updater self-update staging directory");
  const Path candidate = candidate_dir.path() / update.artifact.filename;
  VTX_ASSIGN_OR_RETURN(std::string digest, download_candidate(update, check, candidate, progress));
  // From here the directory outlives this function, because the helper runs from it and reads the
  // transaction in it. A failure in a later step therefore leaves it behind, to be removed by the
  // cleanup of staging entries at least 24 hours old.
  candidate_dir.keep();

  VTX_TRY(ensure_within_staging(candidate, staging_root, "candidate updater"));
  if (!is_sha256_hex(digest, HexLetters::either_case)) return fail("candidate updater hash is invalid");
  // The helper compares hashes as plain text, where "AB" and "ab" differ, so the recorded one is
  // brought to lower case. The unsigned parameter matters: std::tolower is undefined for negative
  // values other than EOF.
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::tolower(c); });
  Path target = check.locations.updater.stable_updater;
  const std::optional<Path> directory = parent_directory(candidate);
  if (!directory.has_value()) return fail("candidate updater has no staging parent");
  // The leading 1 is the schema version, and apply_updater_self_update refuses other values. The
  // file must be written before the helper starts, since it is the helper's sole source for the
  // target, the hash and the restart choice.
  VTX_TRY(write_self_update_transaction(*directory,
                                        {1, std::move(target), candidate, std::move(digest), restart_window}));
  VTX_TRY(require_updater_executable(candidate));
  return StagedCandidate{candidate, *directory / self_update_transaction_file_name};
}

std::vector<std::string> helper_arguments(const StagedCandidate& staged) {
  return {"--apply-updater-self-update", staged.transaction.string()};
}

}  // namespace

Status stage_updater_self_update(const update_check::UpdateCheck& check, ProgressSink* progress) {
  VTX_ASSIGN_OR_RETURN(const StagedCandidate staged, stage_candidate(check, true, progress));
  // Success means that the helper was started, not that the update worked: its outcome is not seen
  // here. This process has to end by itself so that the stable file is free to be replaced.
  VTX_TRY_CONTEXT(platform::spawn_detached(staged.candidate, helper_arguments(staged), std::nullopt),
                  "start staged updater replacement helper");
  return {};
}

Status run_updater_self_update(const update_check::UpdateCheck& check) {
  // False makes the helper commit without starting the updater, and makes it move a target in use
  // aside, since the process waiting here may be running from that file.
  VTX_ASSIGN_OR_RETURN(const StagedCandidate staged, stage_candidate(check, false));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const int status, platform::run_and_wait(staged.candidate, helper_arguments(staged)),
                               "run staged updater replacement helper");
  if (status != 0) {
    return fail("updater self-update helper failed with exit status " + std::to_string(status) +
                "; the previous updater stays in place");
  }
  // What the helper put in place is what was staged, and trusted.
  const Path& stable = check.locations.updater.stable_updater;
  // A zero exit status is the helper's own word, so the installed file is read again. Its hash is
  // compared with the one in the update check's artifact, not with the one recorded while staging.
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string digest, hash_file(stable), "verify the self-updated updater");
  if (digest != check.updater_update->artifact.sha256) {
    return fail("the stable updater is not the staged candidate after the self-update");
  }
  VTX_TRY_CONTEXT(platform::verify_platform_signature(stable), "verify the self-updated updater");
  return {};
}

// Runs inside the staged candidate. Everything before the wait only reads and compares, so a
// refusal there leaves the stable updater as it was; from the activation on, a failed step must
// roll back before it returns.
Status apply_updater_self_update(const std::filesystem::path& transaction_path, const HelperTimings& timings) {
  VTX_ASSIGN_OR_RETURN(const UpdaterPaths updater, updater_paths());
  const Path& staging_root = updater.self_update_staging;
  VTX_TRY(ensure_within_staging(transaction_path, staging_root, "self-update transaction"));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string text, platform::read_file(transaction_path),
                               "read updater self-update transaction");
  VTX_ASSIGN_OR_RETURN_CONTEXT(const SelfUpdateTransaction transaction, parse_self_update_transaction(text),
                               "parse updater self-update transaction");
  if (transaction.schema_version != 1) return fail("unsupported updater self-update transaction");
  // The target has to equal the location worked out here, so a transaction cannot direct the
  // replacement to another path.
  if (path_components(transaction.target_root) != path_components(updater.stable_updater)) {
    return fail("self-update target is not the stable updater location");
  }
  VTX_TRY(ensure_within_staging(transaction.candidate_root, staging_root, "candidate updater"));
  VTX_ASSIGN_OR_RETURN(const Path running, running_updater_path());
  // This ties the later checks to the running program: without it, the hash and signature could
  // belong to a file other than the one executing.
  if (!same_updater_path(running, transaction.candidate_root)) {
    return fail("self-update helper is not running from the staged candidate");
  }
  // Catches a candidate that changed after it was staged, before anything is copied from it.
  VTX_ASSIGN_OR_RETURN(const std::string digest, hash_file(transaction.candidate_root));
  if (digest != transaction.candidate_sha256) return fail("staged updater changed before activation");
  VTX_TRY_CONTEXT(platform::verify_platform_signature(transaction.candidate_root),
                  "verify staged updater platform signature");

  // The updater that started this helper closes its window meanwhile. A console waits for
  // this helper instead, and may itself be the stable copy: that one is renamed aside.
  std::this_thread::sleep_for(timings.handover_wait);
  // Must come before the activation: the cleanup counts this process as gone too, so run later it
  // could take this activation's own rollback copy for a leftover.
  recover_activation_leftovers(transaction.target_root);
  const RunningTarget in_use_target = transaction.restart_window ? RunningTarget::wait : RunningTarget::move_aside;
  VTX_ASSIGN_OR_RETURN_CONTEXT(UpdaterActivation activation,
                               activate_copied_updater(transaction.candidate_root, transaction.target_root,
                                                       timings.rename, in_use_target),
                               "activate staged updater");
  // The earlier check was of the staged file; this one is of the copy now at the target.
  if (Status verified = platform::verify_platform_signature(transaction.target_root); !verified.has_value()) {
    activation.roll_back();
    return fail(std::move(verified).error().context("verify activated updater platform signature"));
  }
  // A headless self-update has no window to restart: its console waits for this helper.
  if (!transaction.restart_window) return activation.commit();
  // The start comes before the commit so that an updater that cannot be started is still replaced
  // by the previous one.
  if (Status started = start_updater_executable(transaction.target_root); !started.has_value()) {
    activation.roll_back();
    return fail(std::move(started).error().context("start updated updater"));
  }
  return activation.commit();
}

}  // namespace vantorix::self_update
