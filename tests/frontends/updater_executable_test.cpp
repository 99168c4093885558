/*
 * Starts the built updater as a child process and checks what its caller would see: the exit
 * status and the exact text on both output streams. Each test makes its own runs and shares
 * nothing with the others. Expected help and key texts come from the functions and settings linked
 * into this test, while version, host and error texts are literals that must be edited along with
 * the program.
 */
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "frontends/help_text.hpp"
#include "harness/child_process.hpp"
#include "harness/environment.hpp"
#include "harness/window_unavailable.hpp"
#include "support/key_id.hpp"

namespace vantorix::frontends {
namespace {

// Help has to win over an option given before it: with --check-only first, the run still prints
// only the help text and ends with 0.
TEST(UpdaterExecutable, PrintsTheHelpTextUnchangedAndSucceeds) {
  for (const char* spelling : {"--help", "-h"}) {
    const testing::ChildOutcome outcome = testing::run_child(VANTORIX_UPDATER_EXECUTABLE, {"--check-only", spelling});
    EXPECT_EQ(outcome.exit_status, 0) << spelling;
    EXPECT_TRUE(outcome.standard_output == help_text()) << spelling << " printed:\n" << outcome.standard_output;
    EXPECT_EQ(outcome.standard_error, "") << spelling;
  }
}

TEST(UpdaterExecutable, PrintsItsVersionAndTheKeysItTrusts) {
  const testing::ChildOutcome outcome = testing::run_child(VANTORIX_UPDATER_EXECUTABLE, {"--version"});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.standard_output, "Vantorix updater 0.6.0\nrelease host: localhost\nrelease keys: " +
                                         key_id_list(build_settings::updater_public_key) + "\npublisher keys: " +
                                         key_id_list(build_settings::publisher_public_key) + "\n");
  EXPECT_EQ(outcome.standard_error, "");
  // The newline belongs to the expected start: without it, a version such as 0.6.10 would pass for
  // 0.6.1.
  const testing::ChildOutcome next = testing::run_child(VANTORIX_NEXT_UPDATER_EXECUTABLE, {"--version"});
  EXPECT_TRUE(next.standard_output.starts_with("Vantorix updater 0.6.1\n")) << next.standard_output;
}

TEST(UpdaterExecutable, ReportsAFailureOnStandardErrorWithStatusOne) {
  // The unknown option comes first and must be reported although --help follows; the empty
  // standard output shows that no help was printed.
  const testing::ChildOutcome outcome = testing::run_child(VANTORIX_UPDATER_EXECUTABLE, {"--bogus", "--help"});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.standard_error, "Vantorix updater failed:\nunknown option: --bogus\n");
  EXPECT_EQ(outcome.standard_output, "");
}

TEST(UpdaterExecutable, WindowWithoutADisplayFailsWithTheShellsReason) {
  testing::EnvironmentOverride environment;
  // Both variables must be gone before the child starts, because a process receives its
  // environment at its start.
  environment.set("DISPLAY", std::nullopt).set("WAYLAND_DISPLAY", std::nullopt);
  const testing::ChildOutcome outcome = testing::run_child(VANTORIX_UPDATER_EXECUTABLE, {"--resume-updater-bootstrap"});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_THAT(outcome.standard_error, testing::stops_without_a_display());
}

}  // namespace
}  // namespace vantorix::frontends
