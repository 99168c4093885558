#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantorix {

// The diagnostic options of the command line, handed unchanged to the update check.
struct UpdateOptions {
  std::optional<std::string> manifest_url;
  std::optional<std::string> signature_url;
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::filesystem::path> state_dir;
  bool check_only = false;
  bool no_launch = false;
  bool force = false;
  bool allow_downgrade = false;
  bool allow_unsigned_manifest = false;
  // Install the updater self-update the manifest requires, as the window's button does, and
  // wait for it instead of installing the game.
  bool update_updater = false;
  bool operator==(const UpdateOptions&) const = default;
};

}  // namespace vantorix
