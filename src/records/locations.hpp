#pragma once

// Every path a run of the updater uses, computed once from the options and the environment.

#include <filesystem>
#include <string_view>

#include "records/update_options.hpp"
#include "support/error.hpp"

namespace vantorix {

inline constexpr std::string_view stable_updater_file_name = "VantorixUpdater.exe";
inline constexpr std::string_view self_update_staging_name = "self-updates";

// The updater's own per-user directory, LOCALAPPDATA joined with "VantorixUpdater", and
// what it keeps there. No option moves them.
struct UpdaterPaths {
  std::filesystem::path root;
  // The root joined with "VantorixUpdater.exe".
  std::filesystem::path stable_updater;
  // The root joined with "self-updates".
  std::filesystem::path self_update_staging;
  bool operator==(const UpdaterPaths&) const = default;
};

// "LOCALAPPDATA is unavailable" when the variable is missing or not an absolute path.
Result<UpdaterPaths> updater_paths();

struct Locations {
  // --install-dir, else LOCALAPPDATA joined with "Vantorix".
  std::filesystem::path install_dir;
  // --state-dir, else the updater root: where the receipt and its temporary files live.
  std::filesystem::path state_dir;
  // The state directory joined with "install-receipt.json".
  std::filesystem::path receipt_path;
  UpdaterPaths updater;
  bool operator==(const Locations&) const = default;
};

// The default locations as they are, unguarded; "LOCALAPPDATA is unavailable" as above.
Result<Locations> default_locations();

// The locations the options name, else the defaults, guarded: the installation directory is
// absolute, below a root, not the home directory, and at most 258 UTF-16 units long, so that
// Windows can start the game in it. It is given in normal form ("." components and trailing
// separators left out), so that every later step names the directory itself. LOCALAPPDATA is
// needed whatever the options name.
Result<Locations> resolve_locations(const UpdateOptions& options);

}  // namespace vantorix
