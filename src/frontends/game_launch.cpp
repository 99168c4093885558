/*
 * Starts the game by resolving its executable from the installation directory and the optional
 * tree description, then spawning it detached; a failure to spawn comes back with context added.
 */
#include "frontends/game_launch.hpp"

#include <string>
#include <vector>

#include "platform/processes.hpp"

namespace vantorix::frontends {

Status launch_game(const std::filesystem::path& install_dir, const std::optional<ElectronTree>& electron_tree) {
  const std::filesystem::path executable = game_executable_path(install_dir, electron_tree);
  const std::vector<std::string> arguments{std::string(launched_by_updater_argument)};
  VTX_TRY_CONTEXT(platform::spawn_detached(executable, arguments, install_dir), "launch Windows game");
  return {};
}

}  // namespace vantorix::frontends
