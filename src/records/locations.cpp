/*
 * Joins the per-user base directory with the options to give the paths of a run. Both public ways
 * to a Locations go through named_locations, which only joins paths and touches no disk;
 * resolve_locations then applies the guards and normalises the install directory, while
 * default_locations returns the bare result.
 */
#include "records/locations.hpp"

#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "records/install_receipt.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"

namespace vantorix {
namespace {

// CreateProcessW takes the game's working directory, with the separator Windows puts at its
// end and the terminator, in MAX_PATH (260) UTF-16 units. Counted the same way everywhere,
// so that a path a Windows player could not use is refused on every system.
constexpr std::size_t longest_install_target = 258;

// A relative value counts as missing, since paths built on it would change with the current
// directory.
Result<std::filesystem::path> local_app_data_base() {
  const std::optional<std::filesystem::path> base = platform::local_app_data_dir();
  if (!base.has_value() || !base->is_absolute()) return fail("LOCALAPPDATA is unavailable");
  return *base;
}

// An unknown home directory is a failure, not a skipped check: without it the last comparison
// could not be made. That one compares components, not text, and refuses only the home directory
// itself, so targets below it pass.
Status check_install_target(const std::filesystem::path& install_dir) {
  if (!install_dir.is_absolute()) return fail("install target must be an absolute path");
  if (!parent_directory(install_dir).has_value()) return fail("refusing a filesystem-root install target");
  std::optional<std::filesystem::path> home = platform::user_profile_dir();
  if (!home.has_value() || !home->is_absolute()) return fail("USERPROFILE is unavailable");
  if (path_components(install_dir) == path_components(*home)) return fail("refusing to replace the home directory");
  return {};
}

UpdaterPaths updater_paths_below(const std::filesystem::path& base) {
  const std::filesystem::path root = base / "VantorixUpdater";
  return UpdaterPaths{root, root / stable_updater_file_name, root / self_update_staging_name};
}

// With only a state directory given, the receipt follows it while the updater's own paths stay
// below the base.
Result<Locations> named_locations(const UpdateOptions& options) {
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path base, local_app_data_base());
  UpdaterPaths updater = updater_paths_below(base);
  std::filesystem::path install_dir = options.install_dir.value_or(base / "Vantorix");
  std::filesystem::path state_dir = options.state_dir.value_or(updater.root);
  std::filesystem::path receipt_path = state_dir / install_receipt_file_name;
  return Locations{std::move(install_dir), std::move(state_dir), std::move(receipt_path), std::move(updater)};
}

}  // namespace

Result<UpdaterPaths> updater_paths() {
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path base, local_app_data_base());
  return updater_paths_below(base);
}

Result<Locations> default_locations() { return named_locations({}); }

Result<Locations> resolve_locations(const UpdateOptions& options) {
  VTX_ASSIGN_OR_RETURN(Locations locations, named_locations(options));
  VTX_TRY(check_install_target(locations.install_dir));
  locations.install_dir = normal_form(locations.install_dir);
  // Measured after normalising, so a trailing separator does not count. A length of 258 passes and
  // 259 fails.
  if (utf16_length(platform::path_to_utf8(locations.install_dir)) > longest_install_target) {
    return fail("install target path is longer than " + std::to_string(longest_install_target) +
                " UTF-16 units, too long for the game's working directory on Windows (MAX_PATH is 260)");
  }
  return locations;
}

}  // namespace vantorix
