#pragma once

#include <filesystem>
#include <optional>

#include "records/manifest.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

// Writes the package of a game folder (write_package.hpp) once the updater would find the
// game executable in it (`electron_tree`'s path, else vantorix.exe; its digest is not
// used), then reads the package back with the updater's own extraction and removes it when
// that fails. A `tree` that is no directory is refused by write_package.
Status package_game_folder(const std::filesystem::path& tree, const std::filesystem::path& package,
                           const std::optional<ElectronTree>& electron_tree);

}  // namespace vantorix::tools
