// The real updater executable's launcher window under an X server of its own, against the
// local HTTPS release host behind the test build's production manifest URL (on a free port,
// which each test names to the updaters it starts), driven by clicks at the buttons found in
// screenshots.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/environment.hpp"
#include "harness/loopback_socket.hpp"
#include "harness/recording_game.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "window/window_driver.hpp"

namespace vantorix::testing {
namespace {

using namespace std::chrono_literals;

constexpr Colour panel_background{12, 18, 28};
constexpr Colour card_fill{19, 29, 43};
constexpr Colour primary_fill{201, 126, 24};
constexpr Colour default_button_fill{60, 60, 60};
constexpr Colour attention{255, 190, 73};
constexpr Colour success{113, 219, 154};
constexpr Colour failure{255, 113, 113};
constexpr Colour strong_white{255, 255, 255};

Box inset(const Box& box, int by) { return {box.left + by, box.top + by, box.right - by, box.bottom - by}; }

// One screenshot of the window, read the way a player reads the screen.
struct View {
  Screenshot shot;
  Box window;

  std::optional<Box> card() const { return shot.box_of(card_fill, window); }
  std::optional<Box> primary_button() const { return shot.box_of(primary_fill, window); }
  // A default-look button inside the card (the card's own border has the same colour, so it
  // is left out).
  std::optional<Box> secondary_button() const {
    const std::optional<Box> frame = card();
    return frame ? shot.box_of(default_button_fill, inset(*frame, 2)) : std::nullopt;
  }
  std::optional<Box> exit_button() const {
    const std::optional<Box> frame = card();
    if (!frame) return std::nullopt;
    return shot.box_of(default_button_fill, {window.left, frame->bottom + 2, window.right, window.bottom});
  }
  // Text in `colour` where the status line sits: first in the card.
  bool shows_status(Colour colour) const {
    const std::optional<Box> frame = card();
    if (!frame) return false;
    const Box status_line{frame->left, frame->top, frame->right, frame->top + 48};
    return shot.count_blended(colour, card_fill, 0.6, status_line) >= 15;
  }
  // White strokes in a card without a primary button: the spinner (the text colour's red
  // stays below 230, so no text pixel comes this close to white).
  bool shows_spinner() const {
    const std::optional<Box> frame = card();
    if (!frame || primary_button()) return false;
    return shot.count_near(strong_white, 14, *frame) >= 4;
  }
  bool shows_checking_or_busy() const { return shows_spinner() && !shows_status(attention) && !shows_status(success); }
};

class WindowTest : public ::testing::Test {
 protected:
  std::string artifact(const std::string& step) const {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + step;
  }

  // Screenshots until `shown` holds, for at most `timeout`; the last one is kept.
  View wait_for(const std::string& step, const std::function<bool(const View&)>& shown,
                std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      View view{display.capture(artifact(step)), window};
      if (shown(view)) return view;
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the window never showed " << step << "; see " << artifact(step) << ".png";
        return view;
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  std::unique_ptr<UpdaterProcess> start_window(
      const std::vector<std::string>& arguments = {"--resume-updater-bootstrap"}) {
    auto process = std::make_unique<UpdaterProcess>(arguments, VANTORIX_TEST_WINDOW_PRELOAD);
    window = wait_for_window("Vantorix", 30s);
    return process;
  }

  // Clicks the middle of a button, then moves the pointer to an empty corner of the window,
  // so that no hovered look shows in later screenshots. The pointer stays a moment first:
  // the window must still see it over the button when the release arrives.
  void click(const std::optional<Box>& button) {
    ASSERT_TRUE(button.has_value());
    display.click(button->centre_x(), button->centre_y());
    std::this_thread::sleep_for(200ms);
    display.move_pointer(window.left + 2, window.top + 2);
  }

  void expect_closes_with_success(UpdaterProcess& process) {
    EXPECT_EQ(process.wait_for_exit(10s), std::optional(0)) << process.standard_error();
  }

  // The recording game was started in the installation directory with the launch argument.
  static void expect_game_started(const ReleaseFixture& release) {
    const std::optional<testing::GameRecord> record = testing::wait_for_game_record(release.game_log);
    ASSERT_TRUE(record.has_value()) << "the game never started";
    EXPECT_EQ(record->working_directory, platform::path_to_utf8(release.install_dir));
    EXPECT_EQ(record->arguments, std::vector<std::string>{"--launched-by-updater"});
  }

  VirtualDisplay display;
  Box window;
};

// The updaters that this process starts, and those they start, find the production manifest
// URL on `port` of the release host.
void set_production_port(EnvironmentOverride& environment, std::uint16_t port) {
  environment.set("VANTORIX_TEST_RELEASE_PORT", std::to_string(port));
}

// The release host listens behind the production manifest URL.
class LauncherWindow : public WindowTest {
 protected:
  LauncherWindow() { set_production_port(production, release.host.port()); }

  ReleaseFixture release{ReleaseFixture::AtDefaultLocations{{}}};
  EnvironmentOverride production;
};

// Nothing listens behind the production manifest URL; the host, on a port of its own, is
// only for the console mode.
class OfflineLauncherWindow : public WindowTest {
 protected:
  OfflineLauncherWindow() { set_production_port(production, nothing_listens.port()); }

  ReleaseFixture release{ReleaseFixture::AtDefaultLocations{{}}};
  loopback::UnusedPort nothing_listens;
  EnvironmentOverride production;
};

TEST_F(LauncherWindow, InstallsThenPlaysThenShowsTheGameCurrent) {
  release.publish({"2026.12", 7}, sample_game("one"));
  release.host.set_response(manifest_target, {.delay = 2s});

  const std::unique_ptr<UpdaterProcess> first = start_window();
  EXPECT_EQ(window.width(), 620);
  EXPECT_EQ(window.height(), 470);
  const View checking = wait_for("checking", [](const View& view) { return view.card().has_value(); });
  EXPECT_TRUE(checking.shows_checking_or_busy());
  EXPECT_EQ(checking.shot.at(window.left + 3, window.top + 3), panel_background);
  EXPECT_EQ(checking.shot.at(window.right - 3, window.bottom - 3), panel_background);

  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(required.shows_status(attention));
  ASSERT_TRUE(required.card().has_value());
  EXPECT_EQ(required.card()->width(), 526);  // 480 + 2 x 24, less the 1 px border on each side
  ASSERT_TRUE(required.primary_button().has_value());
  EXPECT_EQ(required.primary_button()->width(), 300);
  EXPECT_EQ(required.primary_button()->height(), 44);

  // Under the pointer the button grows by 1 px and gains its light border, keeping its fill.
  const Box install = *required.primary_button();
  // Off the centre: `xdotool mousemove --sync` waits long for a move to where the pointer is.
  display.move_pointer(install.centre_x() - 10, install.centre_y());
  const View hovered = wait_for("install-hovered", [&](const View& view) {
    return view.shot.at(install.left - 1, install.centre_y()) == Colour{150, 150, 150};
  });
  EXPECT_EQ(hovered.shot.at(install.left + 2, install.centre_y()), primary_fill);
  // "Exit" is a small button: no vertical padding and no minimum height.
  ASSERT_TRUE(required.exit_button().has_value());
  EXPECT_LE(required.exit_button()->height(), 14);

  release.host.clear_responses();
  release.host.set_response(package_target, {.delay = 2s});
  click(required.primary_button());
  const View installing = wait_for("installing", [](const View& view) { return !view.primary_button(); });
  EXPECT_TRUE(installing.shows_checking_or_busy());

  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  EXPECT_FALSE(complete.shows_status(attention));
  ASSERT_TRUE(release.receipt().has_value());
  EXPECT_EQ(release.receipt()->release, "2026.12");

  click(complete.primary_button());
  expect_closes_with_success(*first);
  expect_game_started(release);

  const std::unique_ptr<UpdaterProcess> second = start_window();
  const View current = wait_for("up-to-date", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(current.shows_status(success));
  EXPECT_FALSE(current.shows_status(attention));
  EXPECT_EQ(release.package_requests(), 1u);
  click(current.exit_button());
  expect_closes_with_success(*second);
}

TEST_F(OfflineLauncherWindow, FailureOffersOnlyAnInstalledCopyThatVerifies) {
  const std::unique_ptr<UpdaterProcess> nothing_installed = start_window();
  const View retry_only = wait_for("retry-only", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(retry_only.shows_status(failure));
  EXPECT_FALSE(retry_only.secondary_button().has_value());
  // The long failure message wraps inside the card's 480 px column.
  const Box card = inset(*retry_only.card(), 1);
  const Box above_button{card.left, card.top, card.right, retry_only.primary_button()->top - 2};
  const Box text = *retry_only.shot.box_of_other_than(card_fill, 4, above_button);
  EXPECT_GE(text.left, card.left + 23);
  EXPECT_LE(text.right, card.right - 23);
  EXPECT_GT(text.height(), 40) << "the status line and a message of several lines";
  click(retry_only.exit_button());
  expect_closes_with_success(*nothing_installed);

  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const std::unique_ptr<UpdaterProcess> installed = start_window();
  const View with_copy =
      wait_for("installed-copy", [](const View& view) { return view.secondary_button().has_value(); });
  EXPECT_TRUE(with_copy.shows_status(failure));
  EXPECT_EQ(with_copy.secondary_button()->width(), 300);
  EXPECT_EQ(with_copy.secondary_button()->height(), 36);
  click(with_copy.secondary_button());
  expect_closes_with_success(*installed);
  expect_game_started(release);
}

TEST_F(LauncherWindow, ExitClosesTheWindowDuringAnInstallation) {
  release.publish({"2026.12", 7}, sample_game("one"));
  release.host.set_response(package_target, {.delay = 60s});
  const std::unique_ptr<UpdaterProcess> process = start_window();
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  click(required.primary_button());
  const View installing = wait_for("installing", [](const View& view) { return view.shows_checking_or_busy(); });
  click(installing.exit_button());
  expect_closes_with_success(*process);
}

TEST_F(LauncherWindow, TamperedManifestShowsTheFailureAndDownloadsNothing) {
  release.publish({"2026.12", 7}, sample_game("one"));
  // One byte more than was signed; still a well-formed manifest.
  release.host.write_file(manifest_target, platform::read_file(release.host.file_path(manifest_target)).value() + " ");
  const std::unique_ptr<UpdaterProcess> process = start_window();
  const View refused = wait_for("refused", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(refused.shows_status(failure));
  EXPECT_FALSE(refused.shows_status(attention));
  EXPECT_FALSE(refused.secondary_button().has_value()) << "nothing is installed that could be played";
  EXPECT_EQ(release.package_requests(), 0u);
  EXPECT_FALSE(release.receipt().has_value());
  click(refused.exit_button());
  expect_closes_with_success(*process);
}

TEST_F(LauncherWindow, StartWithoutArgumentsOpensTheWindow) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::unique_ptr<UpdaterProcess> process = start_window({});
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(required.shows_status(attention));
  click(required.exit_button());
  expect_closes_with_success(*process);
}

// The stable updater copy and the self-update, in the fixture's LOCALAPPDATA.
class UpdaterWindow : public LauncherWindow {
 protected:
  std::filesystem::path updater_root() const { return *platform::local_app_data_dir() / "VantorixUpdater"; }
  std::filesystem::path stable() const { return updater_root() / "VantorixUpdater.exe"; }
  static std::string bytes_of(const std::filesystem::path& path) { return platform::read_file(path).value_or(""); }
  static void copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    platform::copy_file(from, to).value();
    platform::copy_permissions(from, to).value();
  }
};

TEST_F(UpdaterWindow, APackageCopyInstallsTheStableCopyAndItsWindowOpens) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::filesystem::path package_copy = release.scratch.path() / "package" / "VantorixUpdater.exe";
  copy_executable(VANTORIX_UPDATER_EXECUTABLE, package_copy);
  UpdaterProcess bootstrap({}, VANTORIX_TEST_WINDOW_PRELOAD, package_copy);
  EXPECT_EQ(bootstrap.wait_for_exit(30s), std::optional(0)) << bootstrap.standard_error();
  EXPECT_TRUE(bytes_of(stable()) == bytes_of(VANTORIX_UPDATER_EXECUTABLE));
  window = wait_for_window("Vantorix", 30s);
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(required.shows_status(attention));
  click(required.exit_button());
}

TEST_F(UpdaterWindow, WithoutAnyDataDirectoryBothReportsAppearAndTheWindowStillOpens) {
  EnvironmentOverride environment;
  environment.set("LOCALAPPDATA", std::nullopt).set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt);
  const std::unique_ptr<UpdaterProcess> process = start_window({});
  const View failed = wait_for("failed", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(failed.shows_status(failure));
  click(failed.exit_button());
  expect_closes_with_success(*process);
  EXPECT_EQ(process->standard_error(),
            "Could not install the updater launcher copy: LOCALAPPDATA is unavailable\n"
            "Could not clean old updater staging files: LOCALAPPDATA is unavailable\n");
}

TEST_F(UpdaterWindow, UpdateTheUpdaterRestartsTheNewStableCopyOnTheGamesVerdict) {
  release.publish({"2026.12", 7, std::nullopt, "0.6.1", std::nullopt, VANTORIX_NEXT_UPDATER_EXECUTABLE},
                  sample_game("one"));
  copy_executable(VANTORIX_UPDATER_EXECUTABLE, stable());
  UpdaterProcess old_updater({"--resume-updater-bootstrap"}, VANTORIX_TEST_WINDOW_PRELOAD, stable());
  window = wait_for_window("Vantorix", 30s);
  const View updater_required =
      wait_for("updater-update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(updater_required.shows_status(attention));
  click(updater_required.primary_button());
  expect_closes_with_success(old_updater);

  // The helper replaced the stable copy, committed, and kept its candidate directory.
  const std::string new_bytes = bytes_of(VANTORIX_NEXT_UPDATER_EXECUTABLE);
  const auto stable_is_new = [&] {
    std::vector<std::string> names = platform::list_directory(updater_root()).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    return names == std::vector<std::string>{"VantorixUpdater.exe", "self-updates"} && bytes_of(stable()) == new_bytes;
  };
  for (int attempt = 0; attempt < 300 && !stable_is_new(); ++attempt) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(stable_is_new());
  const std::vector<std::string> staged = platform::list_directory(updater_root() / "self-updates").value();
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(staged[0].starts_with("updater-")) << staged[0];
  EXPECT_TRUE(bytes_of(updater_root() / "self-updates" / staged[0] / "VantorixUpdater.exe") == new_bytes);
  EXPECT_TRUE(std::filesystem::exists(updater_root() / "self-updates" / staged[0] / "self-update-transaction.json"));

  // The new copy's window shows the game's verdict: its button installs the game.
  window = wait_for_window("Vantorix", 30s);
  const View game_required = wait_for("game-update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(game_required.shows_status(attention));
  click(game_required.primary_button());
  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  EXPECT_EQ(release.package_requests(), 1u);
  EXPECT_EQ(release.host.requests_for("/downloads/VantorixUpdater.exe").size(), 1u);
  ASSERT_TRUE(release.receipt().has_value());
  click(complete.exit_button());
}

}  // namespace
}  // namespace vantorix::testing
