#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/locations.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// Staging directories are this prefix and six random letters and digits, beside the game.
inline constexpr std::string_view staging_dir_prefix = ".vantorix-update-";

struct RecoveryReport {
  // The backup that was moved back because the game directory was missing, or held a tree
  // that the receipt does not describe while the backup does.
  std::optional<std::filesystem::path> restored_from;
  // Staging directories, backups, temporary files and stale kept chunk indexes removed.
  std::size_t removed_paths = 0;

  bool did_something() const { return restored_from.has_value() || removed_paths > 0; }
  bool operator==(const RecoveryReport&) const = default;
};

// Puts right what interrupted updates of the game directory left behind; meant for every run
// that may change the installation, before its first network request.
//
// It first only looks. When nothing is there it returns an empty report, having created and
// locked nothing. Otherwise it takes the install lock (failing at once when another updater
// holds it) and, looking again under it:
// - if the game directory is missing, moves the newest of its backups back into place: a
//   backup is always a whole tree, since the swap moves a tree in one rename and removes a
//   backup only once a receipt describes the new tree in place;
// - if the game directory is present beside a backup and the receipt describes the newest
//   backup but not the game directory (a run cut before its receipt commit), moves the game
//   directory aside and that backup back, so that tree and receipt match again;
// - removes every staging directory and every other backup in the install parent, and in the
//   state directory every receipt or kept chunk index temporary file and every kept chunk
//   index whose tree digest is not the receipt's (all of them without a receipt), and the
//   chunk cache of older updaters: while the lock is held, no live run owns them;
// - keeps the staging directory of chunks (chunked_staging.hpp) for the next run to resume
//   from, unless it is damaged or was made for the index of the receipt's tree.
// A failure stops the recovery where it is; what was done before it stays done.
Result<RecoveryReport> recover_interrupted_updates(const Locations& locations);

// One line for the player or the release engineer, "Recovered an interrupted update: ...",
// naming what was restored and how many paths were removed.
std::string describe_recovery(const RecoveryReport& report, const std::filesystem::path& install_dir);

}  // namespace vantorix::installation
