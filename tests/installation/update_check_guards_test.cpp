/*
 * Checks which directories run_update_check refuses and which defaults are derived from the
 * environment. The first test goes through a table of environment values and install targets and
 * compares the exact error text of each refusal. The second calls the default directory functions
 * directly, first with LOCALAPPDATA set and then with only HOME to go by.
 */
#include <gtest/gtest.h>

#include "installation/update_check.hpp"
#include "support/environment.hpp"

namespace vantorix::installation {
namespace {

// The directory guards run before any request, so no release host is needed.
struct GuardCase {
  const char* name;
  std::optional<std::string> local_app_data;
  std::optional<std::string> user_profile;
  // With nullopt, options.install_dir stays as UpdateOptions initialises it.
  std::optional<std::string> install_dir;
  std::string expected;
};

// Each row breaks one rule and keeps the others, so the message tells which guard answered.
// Targets are compared after normalisation: "/home/./player/." counts as "/home/player", and "/."
// as the root. A relative USERPROFILE is reported like an absent one.
TEST(UpdateCheckGuards, RefuseUnsafeDirectoriesBeforeAnyRequest) {
  const std::vector<GuardCase> cases = {
      {"no LOCALAPPDATA", std::nullopt, "/home/player", "/games/Vantorix", "LOCALAPPDATA is unavailable"},
      {"relative target", "/home/player/.local/share", "/home/player", "games/Vantorix",
       "install target must be an absolute path"},
      {"filesystem root", "/home/player/.local/share", "/home/player", "/", "refusing a filesystem-root install target"},
      {"root with dot", "/home/player/.local/share", "/home/player", "/.", "refusing a filesystem-root install target"},
      {"no USERPROFILE", "/home/player/.local/share", std::nullopt, "/games/Vantorix", "USERPROFILE is unavailable"},
      {"relative USERPROFILE", "/home/player/.local/share", "player", "/games/Vantorix", "USERPROFILE is unavailable"},
      {"home directory", "/home/player/.local/share", "/home/player", "/home/player",
       "refusing to replace the home directory"},
      {"home directory with trailing separator", "/home/player/.local/share", "/home/player", "/home/player/",
       "refusing to replace the home directory"},
      {"home directory with dot", "/home/player/.local/share", "/home/player", "/home/./player/.",
       "refusing to replace the home directory"},
  };
  for (const GuardCase& c : cases) {
    testing::EnvironmentOverride environment;
    // All four variables are set for each row. HOME and XDG_DATA_HOME must go because the
    // directory lookup can fall back on HOME, and a value from the machine running the test would
    // then hide a missing LOCALAPPDATA.
    environment.set("LOCALAPPDATA", c.local_app_data)
        .set("XDG_DATA_HOME", std::nullopt)
        .set("HOME", std::nullopt)
        .set("USERPROFILE", c.user_profile);
    UpdateOptions options;
    if (c.install_dir.has_value()) options.install_dir = *c.install_dir;
    // Even with both directories given, the first row expects a missing LOCALAPPDATA to be
    // refused.
    options.state_dir = "/state";
    const Result<UpdateCheck> check = run_update_check(options);
    ASSERT_FALSE(check.has_value()) << c.name;
    EXPECT_EQ(check.error().to_string(), c.expected) << c.name;
  }
}

TEST(DefaultDirectories, LieBelowLocalAppData) {
  testing::EnvironmentOverride environment;
  environment.set("LOCALAPPDATA", "/users/p/AppData/Local");
  EXPECT_EQ(default_install_dir().value(), "/users/p/AppData/Local/Vantorix");
  EXPECT_EQ(default_state_dir().value(), "/users/p/AppData/Local/VantorixUpdater");

  // Without LOCALAPPDATA and XDG_DATA_HOME the base becomes .local/share below HOME.
  environment.set("LOCALAPPDATA", std::nullopt).set("XDG_DATA_HOME", std::nullopt).set("HOME", "/home/p");
  EXPECT_EQ(default_install_dir().value(), "/home/p/.local/share/Vantorix");
}

}  // namespace
}  // namespace vantorix::installation
