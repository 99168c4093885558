/*
 * Prepares the surroundings an updater runs in, with its home below a scratch directory, and gives
 * tests the means to plant old state, spot leftovers and wait for a condition.
 */
#include "harness/updater_sandbox.hpp"

#include <thread>

#include "harness/scratch_dir.hpp"
#include "harness/test_system.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {

namespace fs = std::filesystem;

UpdaterSandbox::UpdaterSandbox() : scratch(make_scratch_dir()) {
  environment.set("LOCALAPPDATA", local_app_data().string())
      .set("USERPROFILE", (scratch.path() / "home").string())
      .set("HOME", (scratch.path() / "home").string())
      .set("DISPLAY", std::nullopt)
      .set("WAYLAND_DISPLAY", std::nullopt);
}

fs::path UpdaterSandbox::copy_executable(const fs::path& from, const fs::path& to) const {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // An overwritten file can keep its earlier mode, so the source's is set explicitly.
  fs::permissions(to, fs::status(from).permissions());
  return to;
}

fs::path UpdaterSandbox::plant_stale_staging_entry() const {
  const fs::path entry = staging_root() / "updater-stale0";
  fs::create_directories(entry);
  platform::write_file(entry / "VantorixUpdater.exe", "old candidate").value();
  // Writing the candidate renews the directory's own time, so the ageing has to come last.
  testing::make_entry_older(entry, std::chrono::hours(25));
  return entry;
}

std::vector<std::string> updater_leftovers(const fs::path& updater_root) {
  std::vector<std::string> names;
  // A root that was never created counts as having no leftovers.
  if (!fs::exists(updater_root)) return names;
  const std::vector<std::string> entries = platform::list_directory(updater_root).value();
  for (const std::string& name : entries) {
    if (name != "VantorixUpdater.exe" && name != "self-updates") names.push_back(name);
  }
  return names;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The condition is tested before the clock, so it runs at least once even with a zero limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A failed read gives the same empty text as an empty file.
std::string file_bytes(const fs::path& path) { return platform::read_file(path).value_or(""); }

}  // namespace vantorix::testing
