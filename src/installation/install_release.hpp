#pragma once

#include <functional>
#include <string>

#include "support/error.hpp"
#include "system_support/operation_progress.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::installation {

// Hears the one line "Moved a damaged install receipt aside: NEW PATH (REASON)".
using ReceiptMoveListener = std::function<void(const std::string& line)>;

// Installs the release the check selected: download into a staging directory beside the
// game directory, extraction, staged checks, swap with rollback, re-hash, and the receipt
// written last. Only the receipt advances when the installed files already match; nothing
// happens when the game is up to date. The staging directory is removed on every outcome.
// Every change happens under the install lock (see InstallLock), after the receipt was read
// again and found to be the one the check judged; otherwise it fails with "installation
// changed during the update check; run the updater again" and changes nothing. A receipt
// that the check found damaged must still be damaged then; it is moved aside before anything
// else changes, and `report_move` hears of it. `progress`, if given, follows the download
// and extraction, or the chunks' assembly, then the staged checks and the final verification.
Status install_release(const update_check::UpdateCheck& check, const ReceiptMoveListener& report_move = {},
                       ProgressSink* progress = nullptr);

}  // namespace vantorix::installation
