/*
 * Checks that a payload tree has the game executable where the updater looks for it, and turns a
 * miss into advice on how to mend the folder. The tests run in a fixed order: letter case in the
 * expected folder, then presence, then the root's direct subdirectories, then a general message.
 * Letter case has to come first, because a file system that ignores case would report the misnamed
 * file as present.
 */
#include "game_executable_check.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// The executable's path below the payload root, as the manifest writes it.
std::string relative_executable(const std::optional<ElectronTree>& electron_tree) {
  // Used for the messages; the path that is tested comes from game_executable_path.
  return electron_tree ? electron_tree->executable : "vantorix.exe";
}

// A regular file of `directory` whose name equals `name` but for letter case, when none has
// `name` itself. Read from the listing, since a file system that ignores case finds either.
std::optional<std::string> name_in_other_case(const fs::path& directory, std::string_view name) {
  const Result<std::vector<std::string>> children = platform::list_directory(directory);
  // A folder that cannot be listed counts as having no case mismatch, so the caller goes on to the
  // presence test and its messages.
  if (!children.has_value() || std::find(children->begin(), children->end(), name) != children->end()) {
    return std::nullopt;
  }
  // Both names are folded the same way: "Vantorix.EXE" and "vantorix.exe" both become
  // "VANTORIX.EXE".
  const std::string wanted = upper_case(name);
  for (const std::string& child : *children) {
    if (upper_case(child) != wanted) continue;
    // Links are not followed and directories do not count, so the advice to rename is given only
    // for a regular file. An entry whose metadata cannot be read is passed over.
    const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(directory / platform::path_from_utf8(child));
    if (metadata.has_value() && metadata->kind == platform::FileKind::regular) return child;
  }
  return std::nullopt;
}

// A directory of `root` in which the updater would find the executable.
std::optional<std::string> directory_holding_executable(const fs::path& root,
                                                        const std::optional<ElectronTree>& electron_tree) {
  Result<std::vector<std::string>> children = platform::list_directory(root);
  if (!children.has_value()) return std::nullopt;
  // Sorted so that the message names the same directory on each run when several hold the
  // executable.
  std::sort(children->begin(), children->end());
  for (const std::string& child : *children) {
    const fs::path directory = root / platform::path_from_utf8(child);
    const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(directory);
    // Only direct children that are real directories are tried; an executable two levels too deep
    // gets the general message.
    if (metadata.has_value() && metadata->kind == platform::FileKind::directory &&
        update_check::game_executable_present(directory, electron_tree)) {
      return child;
    }
  }
  return std::nullopt;
}

}  // namespace

Status check_game_executable(const fs::path& root, const std::optional<ElectronTree>& electron_tree,
                             std::string_view what) {
  const std::string expected = relative_executable(electron_tree);
  // Only the last component is compared for letter case, within the parent folder of this path.
  const fs::path expected_path = game_executable_path(root, electron_tree);
  const std::string expected_name = platform::path_to_utf8(expected_path.filename());
  if (const auto other_case = name_in_other_case(expected_path.parent_path(), expected_name)) {
    return fail(std::string(what) + " has " + *other_case + ", not " + expected_name + ": rename " + *other_case +
                " to " + expected_name + " (NTFS would find it, other file systems would not)");
  }
  if (update_check::game_executable_present(root, electron_tree)) return {};
  if (const auto directory = directory_holding_executable(root, electron_tree)) {
    return fail(std::string(what) + " holds the game executable in " + *directory + "/: package " + *directory +
                " itself, so that " + expected + " is directly below the package's top folder");
  }
  return fail(std::string(what) + " has no game executable " + expected + ": the updater starts " + expected +
              " below the package's top folder" +
              (electron_tree ? "; give --electron-executable the path of the game executable below that folder"
                             : "; name the game executable vantorix.exe, or give --electron-executable PATH"));
}

}  // namespace vantorix::tools
