#pragma once

#include "installation/update_check.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// Installs the release the check selected: download into a staging directory beside the
// game directory, extraction, staged checks, swap with rollback, re-hash, and the receipt
// written last. Only the receipt advances when the installed files already match; nothing
// happens when the game is up to date. The staging directory is removed on every outcome.
Status install_release(const UpdateCheck& check);

}  // namespace vantorix::installation
