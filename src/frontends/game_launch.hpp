#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "records/manifest.hpp"
#include "support/error.hpp"

namespace vantorix::frontends {

// The one argument the game receives; it lets the game past its own launch gate, which
// would otherwise start the updater first.
inline constexpr std::string_view launched_by_updater_argument = "--launched-by-updater";

// Starts the installed game detached, in the installation directory, and returns once
// the process exists; the game is not waited for. The executable is not checked first:
// a missing or unusable one fails at process creation, under "launch Windows game".
Status launch_game(const std::filesystem::path& install_dir, const std::optional<ElectronTree>& electron_tree);

}  // namespace vantorix::frontends
