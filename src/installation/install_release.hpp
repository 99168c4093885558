#pragma once

#include "support/error.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::installation {

// Installs the release the check selected: download into a staging directory beside the
// game directory, extraction, staged checks, swap with rollback, re-hash, and the receipt
// written last. Only the receipt advances when the installed files already match; nothing
// happens when the game is up to date. The staging directory is removed on every outcome.
// Every change happens under the install lock (see InstallLock), after the receipt was read
// again and found to be the one the check judged; otherwise it fails with "installation
// changed during the update check; run the updater again" and changes nothing.
Status install_release(const update_check::UpdateCheck& check);

}  // namespace vantorix::installation
