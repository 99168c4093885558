/*
 * Packs a game folder in three steps: check the executable, write the package, read it back. The
 * check runs before the write, so a wrongly laid out folder is refused without producing a
 * package.
 */
#include "game_folder_package.hpp"

#include "game_executable_check.hpp"
#include "platform/file_system.hpp"
#include "release_preflight.hpp"
#include "system_support/display_path.hpp"
#include "write_package.hpp"

namespace vantorix::tools {

Status package_game_folder(const std::filesystem::path& tree, const std::filesystem::path& package,
                           const std::optional<ElectronTree>& electron_tree) {
  const Result<platform::FileMetadata> folder = platform::metadata_follow(tree);
  if (folder.has_value() && folder->kind == platform::FileKind::directory) {
    VTX_TRY(check_game_executable(tree, electron_tree, "game folder " + display_path(tree)));
  }
  VTX_TRY(write_package(tree, package));
  if (Result<std::string> read_back = preflight_package(package, electron_tree); !read_back.has_value()) {
    (void)platform::remove_all(package);
    // The result of the removal is ignored, so that the caller gets the read-back error.
    return fail(std::move(read_back).error());
  }
  return {};
}

}  // namespace vantorix::tools
