#pragma once

// The staged self-update: the running updater stages the candidate its update check
// requires and starts it as a helper, which replaces the stable updater and restarts it.

#include <chrono>
#include <filesystem>

#include "self_update/updater_activation.hpp"
#include "support/error.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::self_update {

// Downloads the updater of `check.updater_update` into a fresh "updater-XXXXXX" directory
// under the updater root's "self-updates", writes the transaction file beside it and
// starts the candidate with "--apply-updater-self-update" and that file. Success means the
// helper has been started. Failures before the candidate is hashed remove its directory;
// later ones leave it for the 24-hour cleanup. `progress`, if given, follows the download and
// then the candidate's hash.
Status stage_updater_self_update(const update_check::UpdateCheck& check, ProgressSink* progress = nullptr);

// The same self-update without a window: the transaction tells the helper to start no
// window, and this waits for the helper, then checks that the stable copy is the candidate
// and trusted. A helper that fails ("updater self-update helper failed with exit status N")
// has left the previous stable copy in place or put it back.
Status run_updater_self_update(const update_check::UpdateCheck& check);

// Waits the helper makes: for the old updater to close before the activation, and the
// activation's rename retries. The program always uses the defaults.
struct HelperTimings {
  std::chrono::milliseconds handover_wait{750};
  RenameRetry rename{};
};

// The helper: checks the transaction against itself and the disk, verifies the candidate's
// signature, copies itself over the stable updater with rollback, verifies and starts the
// new stable copy and commits. A failure before the activation leaves the stable updater
// untouched; one after it restores the previous executable.
Status apply_updater_self_update(const std::filesystem::path& transaction_path, const HelperTimings& timings = {});

}  // namespace vantorix::self_update
