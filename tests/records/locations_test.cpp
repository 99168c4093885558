/*
 * Checks how the updater's folder, the game's install folder and the receipt path follow from
 * environment variables and update options. The tests set the variables through an
 * EnvironmentOverride first and only then call updater_paths, default_locations or
 * resolve_locations, because the results depend on the environment at that moment. Expected paths
 * start from `top`, the root of the current directory, which keeps them absolute on each system.
 */
#include "records/locations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/environment.hpp"
#include "platform/paths.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

// "/" here, a drive's root on Windows.
const std::string top = fs::current_path().root_path().generic_string();

// The executable and the self-updates folder both sit directly below the root, so a test needs
// only the root to compare a whole UpdaterPaths.
UpdaterPaths updater_paths_at(const fs::path& root) {
  return {root, root / "VantorixUpdater.exe", root / "self-updates"};
}

TEST(Locations, UpdaterPathsNeedAnAbsoluteLocalAppData) {
  struct Case {
    std::optional<std::string> local_app_data, xdg_data_home, home;
    std::optional<std::string> root;
  };
#ifdef _WIN32
  // Windows has nothing to fall back on without LOCALAPPDATA.
  const std::optional<std::string> xdg_root, home_root;
#else
  const std::optional<std::string> xdg_root = top + "xdg/VantorixUpdater";
  const std::optional<std::string> home_root = top + "home/p/.local/share/VantorixUpdater";
#endif
  // LOCALAPPDATA wins over the other two; off Windows XDG_DATA_HOME comes next, then HOME. A
  // relative LOCALAPPDATA gives the same error as a missing one.
  const std::vector<Case> cases = {
      {top + "users/p/AppData/Local", top + "xdg", top + "home/p", top + "users/p/AppData/Local/VantorixUpdater"},
      {std::nullopt, top + "xdg", top + "home/p", xdg_root},
      {std::nullopt, std::nullopt, top + "home/p", home_root},
      {"relative/Local", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that each case sets its three variables on an object of its own;
    // nullopt means the variable is absent.
    testing::EnvironmentOverride environment;
    environment.set("LOCALAPPDATA", c.local_app_data).set("XDG_DATA_HOME", c.xdg_data_home).set("HOME", c.home);
    const Result<UpdaterPaths> updater = updater_paths();
    const Result<Locations> defaults = default_locations();
    if (c.root.has_value()) {
      ASSERT_TRUE(updater.has_value()) << *c.root;
      EXPECT_EQ(*updater, updater_paths_at(*c.root));
      EXPECT_EQ(defaults.value().updater, *updater);
      // The game is expected beside the updater's folder, not in it: a root of
      // .../Local/VantorixUpdater gives .../Local/Vantorix.
      EXPECT_EQ(defaults.value().install_dir, fs::path(*c.root).parent_path() / "Vantorix");
    } else {
      ASSERT_FALSE(updater.has_value());
      EXPECT_EQ(updater.error().to_string(), "LOCALAPPDATA is unavailable");
      EXPECT_EQ(defaults.error().to_string(), "LOCALAPPDATA is unavailable");
    }
  }
}

TEST(Locations, OptionsMoveTheInstallationAndTheReceiptButNeverTheUpdater) {
  testing::EnvironmentOverride environment;
  environment.set("LOCALAPPDATA", top + "local").set("USERPROFILE", top + "home/p");
  const UpdaterPaths updater = updater_paths_at(top + "local/VantorixUpdater");

  EXPECT_EQ(resolve_locations({}).value(),
            (Locations{top + "local/Vantorix", updater.root, updater.root / "install-receipt.json", updater}));

  // The dot and the final slash must vanish from install_dir, while state_dir moves the receipt
  // and leaves the updater paths under LOCALAPPDATA.
  UpdateOptions options;
  options.install_dir = top + "games/./Vantorix/";
  options.state_dir = top + "state";
  const fs::path state = top + "state";
  EXPECT_EQ(resolve_locations(options).value(),
            (Locations{top + "games/Vantorix", state, state / "install-receipt.json", updater}));
}

// Counted in UTF-16 units of the normal form, whatever this system's own limit: "é" is two
// bytes and one unit, a character beyond U+FFFF four bytes and two units.
TEST(Locations, InstallTargetsTooLongToBeTheGamesWorkingDirectoryOnWindowsAreRefused) {
  testing::EnvironmentOverride environment;
  environment.set("LOCALAPPDATA", top + "local").set("USERPROFILE", top + "home/p");
  const std::string parent = top + "games/";
  // With "/" as `top` the parent is "/games/", 7 units, which leaves 251 for the last component.
  // Counting bytes here is right only while the root is ASCII.
  const std::size_t room = 258 - parent.size();
  struct Case {
    std::string install_dir;
    bool accepted;
  };
  // room - 2 letters and two "é" make 260 bytes but exactly 258 units, so they pass; room - 1
  // letters and one two-unit character make 259 and fail. A trailing "/./" is not counted, since
  // the normal form drops it.
  const std::vector<Case> cases = {
      {parent + std::string(room, 'a'), true},
      {parent + std::string(room + 1, 'a'), false},
      {parent + std::string(room, 'a') + "/./", true},
      {parent + std::string(room - 2, 'a') + "\xc3\xa9\xc3\xa9", true},
      {parent + std::string(room - 1, 'a') + "\xf0\x9f\x8e\xae", false},
      {parent + std::string(room - 2, 'a') + "\xf0\x9f\x8e\xae", true},
  };
  for (const Case& c : cases) {
    UpdateOptions options;
    options.install_dir = platform::path_from_utf8(c.install_dir);
    const Result<Locations> resolved = resolve_locations(options);
    if (c.accepted) {
      EXPECT_TRUE(resolved.has_value()) << c.install_dir;
    } else {
      ASSERT_FALSE(resolved.has_value()) << c.install_dir;
      EXPECT_EQ(resolved.error().to_string(),
                "install target path is longer than 258 UTF-16 units, too long for the game's working directory on "
                "Windows (MAX_PATH is 260)");
    }
  }
}

TEST(Locations, OnlyTheResolvedLocationsAreGuarded) {
  testing::EnvironmentOverride environment;
  // LOCALAPPDATA alone is enough for default_locations, but resolve_locations also needs the
  // user's profile and must fail without it.
  environment.set("LOCALAPPDATA", top + "local").set("USERPROFILE", std::nullopt).set("HOME", std::nullopt);
  const Result<Locations> resolved = resolve_locations({});
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().to_string(), "USERPROFILE is unavailable");
  EXPECT_EQ(default_locations().value().install_dir, fs::path(top + "local/Vantorix"));
}

}  // namespace
}  // namespace vantorix
