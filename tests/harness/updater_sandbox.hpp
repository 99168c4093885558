#pragma once

// A per-test LOCALAPPDATA with the updater's files in it, for tests of the stable copy, the
// bootstrap and the self-update.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/environment.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::testing {

// Names in an updater root other than the stable copy and the staging root.
std::vector<std::string> updater_leftovers(const std::filesystem::path& updater_root);

// No display is named, so an updater that reaches its window stops there with the shell's
// reason instead of opening one.
class UpdaterSandbox {
 public:
  UpdaterSandbox();

  std::filesystem::path local_app_data() const { return scratch.path() / "local"; }
  std::filesystem::path updater_root() const { return local_app_data() / "VantorixUpdater"; }
  std::filesystem::path stable() const { return updater_root() / "VantorixUpdater.exe"; }
  std::filesystem::path staging_root() const { return updater_root() / "self-updates"; }

  // Copies an executable with its permission bits, e.g. an updater into a game package.
  std::filesystem::path copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // A self-update staging entry last written 25 hours ago: the window start removes it, so its
  // disappearance shows that an updater went through the window start here.
  std::filesystem::path plant_stale_staging_entry() const;
  std::vector<std::string> leftovers() const { return updater_leftovers(updater_root()); }

  TempDir scratch;
  EnvironmentOverride environment;
};

// Polls `done` until it holds or `limit` has passed; returns its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The file's bytes, or "" when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

}  // namespace vantorix::testing
