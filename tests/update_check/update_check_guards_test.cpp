/*
 * Tests that an update check stops with a precise message when its directories or environment are
 * unusable. Each case sets the environment variables, fills in the options and calls
 * run_update_check, whose error text has to match exactly. The first table varies the install
 * target and the home directory; the second keeps a relative LOCALAPPDATA and varies which
 * directories are given explicitly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/environment.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::update_check {
namespace {

// An absolute path written the POSIX way, as this system spells one: a drive letter first
// where absolute paths need one.
std::string here(const std::string& posix_absolute) {
  // On Windows "/" has no drive and so is not absolute, which turns "/state" into "C:/state"; on
  // POSIX systems the text stays as it is.
  return std::filesystem::path("/").is_absolute() ? posix_absolute : "C:" + posix_absolute;
}

// The directory guards run before any request, so no release host is needed.
struct GuardCase {
  const char* name;
  std::optional<std::string> local_app_data;
  std::optional<std::string> user_profile;
  std::optional<std::string> install_dir;
  std::string expected;
};

TEST(UpdateCheckGuards, RefuseUnsafeDirectoriesBeforeAnyRequest) {
  // Root and home are recognised in other spellings too: "/home/./player/." and "/home/player/"
  // both mean /home/player. A relative USERPROFILE counts as missing. The long target has 7 + 300
  // = 307 characters before any drive letter, well over the limit of 258.
  const std::vector<GuardCase> cases = {
      {"no LOCALAPPDATA", std::nullopt, here("/home/player"), here("/games/Vantorix"), "LOCALAPPDATA is unavailable"},
      {"relative target", here("/home/player/.local/share"), here("/home/player"), "games/Vantorix",
       "install target must be an absolute path"},
      {"filesystem root", here("/home/player/.local/share"), here("/home/player"), here("/"), "refusing a filesystem-root install target"},
      {"root with dot", here("/home/player/.local/share"), here("/home/player"), here("/."), "refusing a filesystem-root install target"},
      {"no USERPROFILE", here("/home/player/.local/share"), std::nullopt, here("/games/Vantorix"), "USERPROFILE is unavailable"},
      {"relative USERPROFILE", here("/home/player/.local/share"), "player", here("/games/Vantorix"), "USERPROFILE is unavailable"},
      {"home directory", here("/home/player/.local/share"), here("/home/player"), here("/home/player"),
       "refusing to replace the home directory"},
      {"home directory with trailing separator", here("/home/player/.local/share"), here("/home/player"), here("/home/player/"),
       "refusing to replace the home directory"},
      {"too long for the game's working directory", here("/home/player/.local/share"), here("/home/player"),
       here("/games/" + std::string(300, 'a')),
       "install target path is longer than 258 UTF-16 units, too long for the game's working directory on Windows "
       "(MAX_PATH is 260)"},
      {"home directory with dot", here("/home/player/.local/share"), here("/home/player"), here("/home/./player/."),
       "refusing to replace the home directory"},
  };
  for (const GuardCase& c : cases) {
    testing::EnvironmentOverride environment;
    environment.set("LOCALAPPDATA", c.local_app_data)
        .set("XDG_DATA_HOME", std::nullopt)
        .set("HOME", std::nullopt)
        .set("USERPROFILE", c.user_profile);
    UpdateOptions options;
    if (c.install_dir.has_value()) options.install_dir = *c.install_dir;
    // Set in every case, so a default state directory plays no part in these refusals.
    options.state_dir = here("/state");
    const Result<UpdateCheck> check = run_update_check(options);
    // Stops before error() is read from a check that unexpectedly succeeded.
    ASSERT_FALSE(check.has_value()) << c.name;
    EXPECT_EQ(check.error().to_string(), c.expected) << c.name;
  }
}

TEST(UpdateCheckGuards, RelativeLocalAppDataIsUnavailableForEveryDefaultDirectory) {
  struct Case {
    const char* name;
    std::optional<std::string> install_dir, state_dir;
  };
  // The last case gives both directories and still expects the refusal: LOCALAPPDATA has to be
  // absolute even when no default is derived from it.
  const std::vector<Case> cases = {
      {"both defaults", std::nullopt, std::nullopt},
      {"default state directory", here("/games/Vantorix"), std::nullopt},
      {"default install directory", std::nullopt, here("/state")},
      {"neither default", here("/games/Vantorix"), here("/state")},
  };
  for (const Case& c : cases) {
    testing::EnvironmentOverride environment;
    // USERPROFILE is valid here, which leaves the relative path as the cause of the failure.
    environment.set("LOCALAPPDATA", "AppData/Local").set("USERPROFILE", here("/home/player"));
    UpdateOptions options;
    // An absent value leaves the option untouched, so the check has to work out its own default.
    if (c.install_dir.has_value()) options.install_dir = *c.install_dir;
    if (c.state_dir.has_value()) options.state_dir = *c.state_dir;
    const Result<UpdateCheck> check = run_update_check(options);
    ASSERT_FALSE(check.has_value()) << c.name;
    EXPECT_EQ(check.error().to_string(), "LOCALAPPDATA is unavailable") << c.name;
  }
}

}  // namespace
}  // namespace vantorix::update_check
