#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "records/manifest.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

// Whether the updater finds the game executable in the payload tree `root` (the updater's own
// test), where `what` names that tree in messages. When it does not, the failure says where
// the executable is instead and what to do:
//   "WHAT has NAME, not vantorix.exe: rename NAME to vantorix.exe" when only the letter case
//     differs (NTFS would find it, other systems would not);
//   "WHAT holds the game executable in DIR/: package DIR itself" when the payload is one
//     directory too high;
//   "WHAT has no game executable PATH: ..." otherwise.
Status check_game_executable(const std::filesystem::path& root, const std::optional<ElectronTree>& electron_tree,
                             std::string_view what);

}  // namespace vantorix::tools
