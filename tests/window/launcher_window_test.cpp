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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/chunked_release_fixture.hpp"
#include "e2e/release_fixture.hpp"
#include "harness/test_signing.hpp"
#include "harness/environment.hpp"
#include "harness/loopback_socket.hpp"
#include "harness/recording_game.hpp"
#include "harness/test_publisher.hpp"
#include "harness/tree_listing.hpp"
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
constexpr Colour focus_ring{110, 170, 255};
constexpr Colour message_fill{13, 20, 31};
constexpr Colour hovered_button_fill{70, 70, 70};
constexpr Colour scrollbar_grab{79, 79, 79};
constexpr Colour progress_fill{86, 156, 214};
constexpr Colour progress_track{38, 50, 68};

Box inset(const Box& box, int by) { return {box.left + by, box.top + by, box.right - by, box.bottom - by}; }

// One screenshot of the window, read the way a player reads the screen.
struct View {
  Screenshot shot;
  Box window;

  std::optional<Box> card() const { return shot.box_of(card_fill, window); }
  std::optional<Box> primary_button() const { return shot.box_of(primary_fill, window); }
  // A default-look button inside the card below the primary one (the card's own border has
  // the same colour, so it is left out).
  std::optional<Box> secondary_button() const {
    const std::optional<Box> frame = card();
    const std::optional<Box> primary = primary_button();
    if (!frame || !primary) return std::nullopt;
    const Box inside = inset(*frame, 2);
    return shot.box_of(default_button_fill, {inside.left, primary->bottom + 2, inside.right, inside.bottom});
  }
  // The failure message's area, and the default-look "Copy message" button under it.
  std::optional<Box> message_area() const {
    const std::optional<Box> frame = card();
    return frame ? shot.box_of(message_fill, *frame) : std::nullopt;
  }
  // The grab of the message area's scroll bar, which runs down the area's right side.
  std::optional<Box> scroll_grab() const {
    const std::optional<Box> area = message_area();
    if (!area) return std::nullopt;
    return shot.box_of(scrollbar_grab, {area->left, area->top, area->right + 16, area->bottom});
  }
  std::optional<Box> copy_button() const {
    const std::optional<Box> area = message_area();
    const std::optional<Box> primary = primary_button();
    if (!area || !primary) return std::nullopt;
    const Box below{area->left, area->bottom, area->right, primary->top - 2};
    const std::optional<Box> idle = shot.box_of(default_button_fill, below);
    return idle ? idle : shot.box_of(hovered_button_fill, below);
  }
  // The line on what to do, between the message and the copy button.
  bool shows_hint() const {
    const std::optional<Box> area = message_area();
    const std::optional<Box> copy = copy_button();
    return area && copy &&
           shot.count_blended(attention, card_fill, 0.6, {area->left, area->bottom, area->right, copy->top}) >= 15;
  }
  // Every part of the window's content lies inside it: the card above "Exit", and "Exit"
  // above the window's bottom edge with the panel's margin.
  bool fits_the_window() const {
    const std::optional<Box> frame = card();
    const std::optional<Box> exit = exit_button();
    return frame && exit && frame->top >= window.top && frame->bottom < exit->top && exit->bottom <= window.bottom - 8;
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
  // The keyboard focus ring a few pixels around `button`, on most of its edge.
  bool shows_focus_around(const std::optional<Box>& button) const {
    if (!button) return false;
    const Box around{button->left - 6, button->top - 6, button->right + 6, button->bottom + 6};
    return shot.count_near(focus_ring, 30, around) >= 2 * (button->width() + button->height());
  }
  bool shows_any_focus() const { return shot.count_near(focus_ring, 30, window) > 0; }
  // The progress bar's filled part against its whole track.
  std::optional<double> progress_share() const {
    const std::optional<Box> frame = card();
    if (!frame) return std::nullopt;
    const std::optional<Box> fill = shot.box_of(progress_fill, *frame);
    const std::optional<Box> track = shot.box_of(progress_track, *frame);
    if (!fill || !track) return std::nullopt;
    return double(fill->width()) / (std::max(fill->right, track->right) - fill->left);
  }
  // Text in the attention colour below a busy card's heading: the notice on a silent host.
  bool shows_stall_notice() const { return shows_below_heading(attention); }
  // Text in the success colour there: on the installing card, the bytes reused from the
  // installed game.
  bool shows_reused_line() const { return shows_below_heading(success); }
  bool shows_below_heading(Colour colour) const {
    const std::optional<Box> frame = card();
    return frame && shot.count_blended(colour, card_fill, 0.6,
                                       {frame->left, frame->top + 60, frame->right, frame->bottom}) >= 15;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(int dpi = 96) : display(dpi) {}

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

  void expect_closes_with_success(UpdaterProcess& process, std::chrono::seconds timeout = 10s) {
    EXPECT_EQ(process.wait_for_exit(timeout), std::optional(0)) << process.standard_error();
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
  explicit LauncherWindow(int dpi = 96) : WindowTest(dpi) { set_production_port(production, release.host.port()); }

  ReleaseFixture release{ReleaseFixture::AtDefaultLocations{{}}};
  EnvironmentOverride production;
};

// The same on a screen of 192 dpi, where a desktop scales its programs by 2.
class HighDpiLauncherWindow : public LauncherWindow {
 protected:
  HighDpiLauncherWindow() : LauncherWindow(192) {}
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

// A staging host on the port the build was configured with (VANTORIX_RELEASE_PORT, which a
// test build sets to its test port) and no run-time switch: the window reaches the host
// through the production manifest URL the build compiled in.
class StagingPortLauncherWindow : public WindowTest {
 protected:
  static ReleaseHost::Options on_the_configured_port() {
    ReleaseHost::Options options;
    options.port = static_cast<std::uint16_t>(std::stoi(VANTORIX_TEST_RELEASE_PORT));
    return options;
  }

  StagingPortLauncherWindow() { no_switch.set("VANTORIX_TEST_RELEASE_PORT", std::nullopt); }

  ReleaseFixture release{ReleaseFixture::AtDefaultLocations{on_the_configured_port()}};
  EnvironmentOverride no_switch;
};

TEST_F(StagingPortLauncherWindow, InstallsFromTheHostBehindTheConfiguredPort) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::unique_ptr<UpdaterProcess> updater = start_window();
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(required.shows_status(attention));
  click(required.primary_button());
  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  ASSERT_TRUE(release.receipt().has_value());
  EXPECT_EQ(release.receipt()->release, "2026.12");
  EXPECT_EQ(release.host.requests_for(manifest_target).size(), 1u);
  EXPECT_EQ(release.package_requests(), 1u);
  click(complete.exit_button());
  expect_closes_with_success(*updater);
}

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

TEST_F(LauncherWindow, InstallingShowsItsProgressAndAHostThatStalls) {
  // 8 MiB that no compression shrinks.
  std::string noise(std::size_t{8} << 20, '\0');
  std::uint32_t state = 1;
  for (char& byte : noise) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  ZipBuilder package = sample_game("one");
  package.file("Vantorix/data/noise.bin", std::move(noise));
  release.publish({"2026.12", 7}, package);
  const std::uint64_t package_size = std::filesystem::file_size(release.host.file_path(package_target));
  ASSERT_GT(package_size, std::uint64_t{8} << 20);
  // Half the package, then nothing for 14 s.
  release.host.set_response(package_target, {.stall = 14s, .stall_after_bytes = package_size / 2});
  const std::unique_ptr<UpdaterProcess> process = start_window();
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  click(required.primary_button());

  // About half the bar, while the host holds the rest.
  const View halfway = wait_for("halfway", [&](const View& view) {
    const std::optional<double> share = view.progress_share();
    return share && *share > 0.3;
  });
  EXPECT_LT(*halfway.progress_share(), 0.7);
  EXPECT_FALSE(halfway.shows_stall_notice()) << "the host has only just gone quiet";
  EXPECT_TRUE(halfway.fits_the_window());

  const View stalled = wait_for("stalled", [](const View& view) { return view.shows_stall_notice(); });
  EXPECT_LT(*stalled.progress_share(), 0.7);
  EXPECT_TRUE(stalled.fits_the_window());

  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  EXPECT_FALSE(complete.shot.box_of(progress_fill, *complete.card()).has_value());
  click(complete.exit_button());
  expect_closes_with_success(*process);
}

// The host answers the manifest request only after 14 s: the Checking card says it waits.
TEST_F(LauncherWindow, CheckingSaysWhenTheReleaseHostIsSilent) {
  release.publish({"2026.12", 7}, sample_game("one"));
  release.host.set_response(manifest_target, {.delay = 14s});
  const std::unique_ptr<UpdaterProcess> process = start_window();
  const View checking = wait_for("checking", [](const View& view) { return view.shows_checking_or_busy(); });
  EXPECT_FALSE(checking.shows_stall_notice()) << "the request has only just been sent";
  const View silent = wait_for("silent", [](const View& view) {
    return view.shows_checking_or_busy() && view.shows_stall_notice();
  });
  EXPECT_TRUE(silent.fits_the_window());
  EXPECT_FALSE(silent.progress_share().has_value()) << "a request has no bar, and nothing is installed to hash";
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(required.shows_status(attention));
  click(required.exit_button());
  expect_closes_with_success(*process);
}

TEST_F(LauncherWindow, KeyboardMovesAVisibleFocusAndActivatesButtons) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::unique_ptr<UpdaterProcess> first = start_window();
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_FALSE(required.shows_any_focus()) << "no focus shows before Tab";
  const std::optional<Box> install = required.primary_button();
  const std::optional<Box> exit = required.exit_button();

  display.press_key("Tab");
  const View on_install = wait_for("focus-install", [&](const View& view) { return view.shows_focus_around(install); });
  EXPECT_FALSE(on_install.shows_focus_around(exit));
  display.press_key("Tab");
  const View on_exit = wait_for("focus-exit", [&](const View& view) { return view.shows_focus_around(exit); });
  EXPECT_FALSE(on_exit.shows_focus_around(install));
  display.press_key("shift+Tab");
  wait_for("focus-back", [&](const View& view) { return view.shows_focus_around(install); });

  // Enter activates the focused button; on the next screen, whose buttons differ, no focus
  // shows and Enter is the primary button.
  display.press_key("Return");
  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  EXPECT_FALSE(complete.shows_any_focus());
  EXPECT_EQ(release.package_requests(), 1u);
  display.press_key("Return");
  expect_closes_with_success(*first);
  expect_game_started(release);

  const std::unique_ptr<UpdaterProcess> second = start_window();
  wait_for("up-to-date", [](const View& view) { return view.shows_status(success); });
  display.press_key("Escape");
  expect_closes_with_success(*second);
}

TEST_F(LauncherWindow, LongReleaseNamesKeepTheLayout) {
  // 424 characters: words, so that the name wraps, and then a word longer than the column.
  std::string name;
  while (name.size() < 380) name += "Nebula Frontier ";
  name += std::string(424 - name.size(), 'X');
  release.publish({name, 7}, sample_game("one"));
  release.host.set_response(package_target, {.delay = 60s});
  const std::unique_ptr<UpdaterProcess> process = start_window();
  const View required = wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(required.shows_status(attention));
  EXPECT_TRUE(required.fits_the_window());
  // Two heading lines at most: the card grows by one heading line (18 px) over a short
  // name's 189 px.
  EXPECT_LE(required.card()->height(), 208);
  const Box card = inset(*required.card(), 1);
  const Box text = *required.shot.box_of_other_than(card_fill, 4, {card.left, card.top, card.right,
                                                                   required.primary_button()->top - 2});
  EXPECT_GE(text.left, card.left + 23);
  EXPECT_LE(text.right, card.right - 23);

  click(required.primary_button());
  const View installing = wait_for("installing", [](const View& view) { return view.shows_checking_or_busy(); });
  EXPECT_TRUE(installing.fits_the_window());
  EXPECT_LE(installing.card()->height(), 160);
  click(installing.exit_button());
  expect_closes_with_success(*process);
}

// Pixels that differ between two screenshots inside `region`.
int differing_pixels(const Screenshot& one, const Screenshot& other, const Box& region) {
  int count = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) count += one.at(x, y) == other.at(x, y) ? 0 : 1;
  }
  return count;
}

// Aligned 2 x 2 blocks of `region` that hold text and are not of one colour: a bitmap drawn
// at twice its size has none, text rasterised at that size has many.
double share_of_detailed_blocks(const Screenshot& shot, Colour background, const Box& region) {
  int text_blocks = 0;
  int detailed = 0;
  for (int y = region.top & ~1; y + 1 < region.bottom; y += 2) {
    for (int x = region.left & ~1; x + 1 < region.right; x += 2) {
      const Colour corner = shot.at(x, y);
      const bool uniform = shot.at(x + 1, y) == corner && shot.at(x, y + 1) == corner && shot.at(x + 1, y + 1) == corner;
      if (uniform && corner == background) continue;
      ++text_blocks;
      if (!uniform) ++detailed;
    }
  }
  return text_blocks == 0 ? 0 : double(detailed) / text_blocks;
}

TEST_F(HighDpiLauncherWindow, TheWholeLayoutDoublesWithFontsDrawnAtTheirSize) {
  release.publish({"2026.12", 7}, sample_game("one"));
  // The same screen at 96 dpi first, on a display of its own, for the sizes to compare.
  struct Layout {
    Box window;
    Box card;
    Box button;
    Box exit;
  };
  const auto layout_of = [](const View& view) {
    const auto relative = [&](const Box& box) {
      return Box{box.left - view.window.left, box.top - view.window.top, box.right - view.window.left,
                 box.bottom - view.window.top};
    };
    return Layout{view.window, relative(*view.card()), relative(*view.primary_button()), relative(*view.exit_button())};
  };
  std::optional<Layout> at_96;
  {
    VirtualDisplay low(96);
    const std::unique_ptr<UpdaterProcess> process = start_window();
    for (int attempt = 0; attempt < 100 && !at_96; ++attempt) {
      const View view{low.capture(artifact("at-96")), window};
      if (view.primary_button() && view.exit_button()) at_96 = layout_of(view);
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(at_96.has_value()) << "the window at 96 dpi never showed its verdict";
    EXPECT_EQ(at_96->window.width(), 620);
    EXPECT_EQ(at_96->window.height(), 470);
    low.click(window.left + at_96->exit.centre_x(), window.top + at_96->exit.centre_y());
    expect_closes_with_success(*process);
  }

  const std::unique_ptr<UpdaterProcess> process = start_window();
  // Away from the middle of the screen, where the primary button would show hovered.
  display.move_pointer(window.left + 2, window.top + 2);
  EXPECT_EQ(window.width(), 1240);
  EXPECT_EQ(window.height(), 940);
  const View required = wait_for("at-192", [](const View& view) { return view.primary_button() && view.exit_button(); });
  const Layout at_192 = layout_of(required);
  // A small button is as wide as its text, whose glyph advances are whole pixels at each
  // size: twice a rounded advance and the rounded doubled advance differ, by 2 px over "Exit".
  const auto expect_doubled = [](const Box& low, const Box& high, const char* what, int across = 1) {
    EXPECT_NEAR(high.left, 2 * low.left, across) << what;
    EXPECT_NEAR(high.top, 2 * low.top, 1) << what;
    EXPECT_NEAR(high.right, 2 * low.right, across) << what;
    EXPECT_NEAR(high.bottom, 2 * low.bottom, 1) << what;
  };
  expect_doubled(at_96->card, at_192.card, "card");
  expect_doubled(at_96->button, at_192.button, "primary button");
  expect_doubled(at_96->exit, at_192.exit, "exit button", 2);
  // The status line, 48 px into the card at this scale.
  const Box card = *required.card();
  EXPECT_GE(required.shot.count_blended(attention, card_fill, 0.6, {card.left, card.top + 40, card.right, card.top + 80}),
            60);
  const Box heading{card.left, card.top + 80, card.right, card.top + 130};
  EXPECT_GT(share_of_detailed_blocks(required.shot, card_fill, heading), 0.3);
  click(required.exit_button());
  expect_closes_with_success(*process);
}

TEST_F(LauncherWindow, NamesInAnyScriptShowTheirOwnGlyphs) {
  // Every character that a font lacks would be drawn as the replacement character: the same
  // name in replacement characters alone shows what a missing glyph looks like.
  const std::string name = "2027.01 \u00ABN\u00E9bula\u00BB \u2013 \u6625 \uD55C\uAD6D \u3072\u3089 \u30AB\u30BF \u201C\u03A9\u201D \u0416";
  std::string replaced = "2027.01 \u00ABN\u00E9bula\u00BB";
  for (int character = 0; character < 15; ++character) replaced += "\uFFFD";
  std::vector<View> views;
  for (const std::string& shown : {name, replaced}) {
    release.publish({shown, 7}, sample_game("one"));
    const std::unique_ptr<UpdaterProcess> process = start_window();
    views.push_back(wait_for("named-" + std::to_string(views.size()),
                             [](const View& view) { return view.primary_button().has_value(); }));
    EXPECT_TRUE(views.back().fits_the_window());
    click(views.back().exit_button());
    expect_closes_with_success(*process);
  }
  // The heading: below the status line, above the "Installed:" line.
  const Box card = *views[0].card();
  const Box heading{card.left, card.top + 40, card.right, card.top + 70};
  const std::optional<Box> text = views[0].shot.box_of_other_than(card_fill, 4, heading);
  ASSERT_TRUE(text.has_value());
  // The part after the Latin text differs from the replacement characters throughout.
  const int third = text->width() / 3;
  for (int part = 1; part < 3; ++part) {
    const Box piece{text->left + part * third, heading.top, text->left + (part + 1) * third, heading.bottom};
    EXPECT_GT(differing_pixels(views[0].shot, views[1].shot, piece), 100) << "part " << part;
  }
}

TEST_F(LauncherWindow, ALongFailureShowsItsEndScrollsAndCopiesWhole) {
  release.publish({"2026.12", 7}, sample_game("one"));
  // Two updater packages for one platform of 2,000 characters: the check fails with a message
  // that ends in that platform's text.
  nlohmann::ordered_json manifest =
      nlohmann::ordered_json::parse(platform::read_file(release.host.file_path(manifest_target)).value());
  std::string platform_text;
  for (int word = 0; platform_text.size() < 1990; ++word) platform_text += "platform" + std::to_string(word) + " ";
  platform_text += "innermost";
  nlohmann::ordered_json updater = manifest["updaters"][0];
  updater["platform"] = platform_text;
  manifest["updaters"] = nlohmann::ordered_json::array({updater, updater});
  const std::string text = manifest.dump(2);
  release.host.write_file(manifest_target, text);
  release.host.write_file(std::string(manifest_target) + ".sig", sign_with_test_key(text));
  const ReleaseFixture::Outcome console = release.run_updater({"--no-launch"});
  ASSERT_EQ(console.exit_status, 1);
  const std::string message = console.standard_error.substr(console.standard_error.find('\n') + 1);
  ASSERT_TRUE(message.ends_with(" innermost\n")) << message;

  const std::unique_ptr<UpdaterProcess> process = start_window();
  // Away from the middle of the screen, where the copy button would show hovered.
  display.move_pointer(window.left + 2, window.top + 2);
  const View failed = wait_for("failed", [](const View& view) {
    const std::optional<Box> area = view.message_area();
    // Opened at its end: the scroll bar's grab sits at the bottom of the area.
    const std::optional<Box> grab = area ? view.scroll_grab() : std::nullopt;
    return grab && grab->bottom >= area->bottom - 6;
  });
  EXPECT_TRUE(failed.shows_status(failure));
  EXPECT_TRUE(failed.fits_the_window());
  ASSERT_TRUE(failed.message_area().has_value());
  EXPECT_LE(failed.message_area()->height(), 4 * 13 + 10) << "four lines and the padding";
  EXPECT_GE(failed.message_area()->left, failed.card()->left + 23);
  EXPECT_LE(failed.message_area()->right, failed.card()->right - 23);
  const Box grab_at_end = *failed.scroll_grab();
  EXPECT_LT(grab_at_end.height(), failed.message_area()->height() / 4) << "the area holds far more than it shows";

  // The wheel scrolls it back to the beginning.
  display.move_pointer(failed.message_area()->centre_x(), failed.message_area()->centre_y());
  for (int turn = 0; turn < 40; ++turn) display.scroll_up();
  const View scrolled = wait_for("scrolled", [&](const View& view) {
    const std::optional<Box> grab = view.scroll_grab();
    return grab && grab->top <= failed.message_area()->top + 6;
  });
  EXPECT_TRUE(scrolled.fits_the_window());

  click(failed.copy_button());
  EXPECT_EQ(display.clipboard(), message.substr(0, message.size() - 1));
  click(failed.exit_button());
  expect_closes_with_success(*process);
}

TEST_F(OfflineLauncherWindow, FailureOffersOnlyAnInstalledCopyThatVerifies) {
  const std::unique_ptr<UpdaterProcess> nothing_installed = start_window();
  const View retry_only = wait_for("retry-only", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(retry_only.shows_status(failure));
  EXPECT_TRUE(retry_only.shows_hint()) << "nothing listens: the connection is refused";
  EXPECT_FALSE(retry_only.secondary_button().has_value());
  // The long failure message wraps inside the card's 480 px column, which its area fills.
  const Box card = inset(*retry_only.card(), 1);
  const Box above_button{card.left, card.top, card.right, retry_only.primary_button()->top - 2};
  const Box text = *retry_only.shot.box_of_other_than(card_fill, 4, above_button);
  EXPECT_GE(text.left, card.left + 22);
  EXPECT_LE(text.right, card.right - 22);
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
  // The button names the installed release it starts after its own words: its text runs
  // well past the 170 px that "PLAY VERIFIED INSTALLED COPY" alone takes, inside the button.
  const Box copy_button = inset(*with_copy.secondary_button(), 2);
  const std::optional<Box> label = with_copy.shot.box_of_other_than(default_button_fill, 4, copy_button);
  ASSERT_TRUE(label.has_value()) << "the installed copy's button has no text";
  EXPECT_GT(label->width(), 210) << "\"PLAY VERIFIED INSTALLED COPY \u00b7 2026.12\"";
  EXPECT_LT(label->height(), 14) << "one line";
  EXPECT_TRUE(with_copy.fits_the_window());
  click(with_copy.secondary_button());
  expect_closes_with_success(*installed);
  expect_game_started(release);
}

// A network that wants its players to sign in answers with a web page: the failure says so
// and the hint tells what to do, for the manifest and for its signature alike.
TEST_F(LauncherWindow, ASignInPageInsteadOfTheReleaseShowsTheSignInHint) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const HostResponse sign_in_page{
      .body = "<!DOCTYPE html><html><head><title>Guest Wi-Fi</title></head><body>Sign in</body></html>",
      .headers = {{"Content-Type", "text/html; charset=utf-8"}}};
  for (const std::string& target : {std::string(manifest_target), std::string(manifest_target) + ".sig"}) {
    release.host.clear_responses();
    release.host.set_response(target, sign_in_page);
    const std::unique_ptr<UpdaterProcess> process = start_window();
    const View failed = wait_for("sign-in-" + std::to_string(target.size()),
                                 [](const View& view) { return view.primary_button().has_value(); });
    EXPECT_TRUE(failed.shows_status(failure)) << target;
    EXPECT_TRUE(failed.shows_hint()) << target;
    EXPECT_TRUE(failed.fits_the_window()) << target;
    click(failed.exit_button());
    expect_closes_with_success(*process);
  }
  EXPECT_EQ(release.package_requests(), 0u);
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

// A patch from chunks: the bar follows the chunks as the installation takes them, fetched
// and reused alike, and stops where the host holds one back; the line of what the installed
// game gave shows beside it.
TEST_F(LauncherWindow, ChunkedPatchShowsItsProgressAndWhatItReuses) {
  const GameTree first_tree = game_with_textures("one", 1, 32);
  const ChunkedTree first = cut_into_chunks(first_tree);
  publish_chunked(release, {"r1", 1}, first, first_tree);
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const GameTree second_tree = game_with_textures("two", 2, 32);
  const ChunkedTree second = cut_into_chunks(second_tree);
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const std::vector<std::string> order = fetch_order(second.index, chunk_set(first.index));
  ASSERT_GE(order.size(), 32u);
  // Two chunks held back in turn, far enough apart that the second is asked for only once the
  // first has come: the bar stands still at each, further on at the second. Enough follows
  // the second that the bar's track still shows beside what is done.
  const std::string early = order[2];
  const std::string late = order[order.size() - 8];
  release.host.set_response(early, {.delay = 6s});
  release.host.set_response(late, {.delay = 6s});

  const std::size_t before = release.host.requests().size();
  const std::unique_ptr<UpdaterProcess> process = start_window();
  click(wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); })
            .primary_button());
  const View at_early = wait_for("held-early", [](const View& view) {
    const std::optional<double> share = view.progress_share();
    return share && *share > 0.02 && view.shows_reused_line();
  });
  const double early_share = *at_early.progress_share();
  EXPECT_LT(early_share, 0.8);
  EXPECT_TRUE(at_early.fits_the_window());
  const View at_late = wait_for("held-late", [&](const View& view) {
    const std::optional<double> share = view.progress_share();
    return share && *share > early_share + 0.1;
  });
  EXPECT_LT(*at_late.progress_share(), 1.0);
  EXPECT_TRUE(at_late.shows_reused_line());

  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  EXPECT_EQ(served_chunks(release.host, before), each_once({order.begin(), order.end()}));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
  click(complete.exit_button());
  expect_closes_with_success(*process);
}

// Exit while chunks arrive leaves those that verified in the staged files; the next start
// fetches only the others, each once, and completes.
TEST_F(LauncherWindow, ExitDuringAChunkedDownloadThenANewStartResumes) {
  const GameTree tree = game_with_textures("one", 1, 32);
  const ChunkedTree chunked = cut_into_chunks(tree);
  publish_chunked(release, {"r1", 1}, chunked, tree);
  const std::vector<std::string> order = fetch_order(chunked.index);
  ASSERT_GE(order.size(), 32u);
  const std::string held = order[order.size() / 2];
  release.host.set_response(held, {.delay = 60s});

  const std::unique_ptr<UpdaterProcess> first = start_window();
  click(wait_for("update-required", [](const View& view) { return view.primary_button().has_value(); })
            .primary_button());
  const View downloading = wait_for("downloading", [](const View& view) {
    const std::optional<double> share = view.progress_share();
    return share && *share > 0.2;
  });
  EXPECT_LT(*downloading.progress_share(), 0.8);
  EXPECT_FALSE(downloading.shows_reused_line()) << "nothing is installed that could be reused";
  click(downloading.exit_button());
  expect_closes_with_success(*first);
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  const std::set<std::string> all = chunk_set(chunked.index);
  const std::set<std::string> cached = staged_chunks(release.install_dir, chunked.index);
  // A fifth of the bytes had arrived when Exit was clicked; the few chunks still on their way
  // into the staged files then may be lost.
  EXPECT_GE(cached.size(), order.size() / 8);
  EXPECT_FALSE(cached.contains(held));
  EXPECT_TRUE(std::includes(all.begin(), all.end(), cached.begin(), cached.end()));

  release.host.clear_responses();
  const std::size_t before = release.host.requests().size();
  const std::unique_ptr<UpdaterProcess> second = start_window();
  click(wait_for("update-required-again", [](const View& view) { return view.primary_button().has_value(); })
            .primary_button());
  const View complete = wait_for("complete", [](const View& view) { return view.shows_status(success); });
  EXPECT_EQ(served_chunks(release.host, before), each_once(minus(all, cached)));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(tree));
  ASSERT_TRUE(release.receipt().has_value());
  EXPECT_EQ(release.receipt()->release, "r1");
  EXPECT_FALSE(std::filesystem::exists(chunked_staging_dir(release.install_dir)));
  click(complete.exit_button());
  expect_closes_with_success(*second);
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
  EXPECT_FALSE(refused.shows_hint()) << "no advice fits a signature that does not verify";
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

// The updater's download shows its bar while the host holds the second half of it.
TEST_F(UpdaterWindow, UpdatingTheUpdaterShowsTheDownloadsProgress) {
  release.publish({"2026.12", 7, std::nullopt, "0.6.1", std::nullopt, VANTORIX_NEXT_UPDATER_EXECUTABLE},
                  sample_game("one"));
  const std::string updater_target = "/downloads/VantorixUpdater.exe";
  const std::uint64_t updater_size = std::filesystem::file_size(release.host.file_path(updater_target));
  constexpr std::chrono::seconds stall = 8s;
  release.host.set_response(updater_target, {.stall = stall, .stall_after_bytes = updater_size / 2});
  copy_executable(VANTORIX_UPDATER_EXECUTABLE, stable());
  UpdaterProcess old_updater({"--resume-updater-bootstrap"}, VANTORIX_TEST_WINDOW_PRELOAD, stable());
  window = wait_for_window("Vantorix", 30s);
  click(wait_for("updater-update-required", [](const View& view) { return view.primary_button().has_value(); })
            .primary_button());
  const View halfway = wait_for("halfway", [](const View& view) {
    const std::optional<double> share = view.progress_share();
    return view.shows_checking_or_busy() && share && *share > 0.3;
  });
  EXPECT_LT(*halfway.progress_share(), 0.7);
  EXPECT_TRUE(halfway.fits_the_window());
  // The host's stall runs its course before the download can end.
  expect_closes_with_success(old_updater, 10s + stall);

  // The new stable copy's window opens on the game's verdict.
  window = wait_for_window("Vantorix", 30s);
  click(wait_for("game-update-required", [](const View& view) { return view.primary_button().has_value(); })
            .exit_button());
}

// The helper runs after the window has closed and its output goes nowhere: a candidate that
// fails its signature check shows on the next window start, once, on the failure screen.
TEST_F(UpdaterWindow, ARefusedSelfUpdateShowsOnTheNextStartOnce) {
  const std::filesystem::path unsigned_candidate = release.scratch.path() / "unsigned" / "VantorixUpdater.exe";
  std::filesystem::create_directories(unsigned_candidate.parent_path());
  copy_without_signature(VANTORIX_NEXT_UPDATER_EXECUTABLE, unsigned_candidate);
  release.publish({"2026.12", 7, std::nullopt, "0.6.1", std::nullopt, unsigned_candidate}, sample_game("one"));
  copy_executable(VANTORIX_UPDATER_EXECUTABLE, stable());
  const std::string old_bytes = bytes_of(stable());
  UpdaterProcess old_updater({"--resume-updater-bootstrap"}, VANTORIX_TEST_WINDOW_PRELOAD, stable());
  window = wait_for_window("Vantorix", 30s);
  click(wait_for("updater-update-required", [](const View& view) { return view.primary_button().has_value(); })
            .primary_button());
  expect_closes_with_success(old_updater);
  const std::filesystem::path record = updater_root() / "self-update-failure.txt";
  for (int attempt = 0; attempt < 300 && !std::filesystem::exists(record); ++attempt) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(bytes_of(record), "verify staged updater platform signature: Windows updater signature is not trusted");
  EXPECT_TRUE(bytes_of(stable()) == old_bytes);

  UpdaterProcess next_start({"--resume-updater-bootstrap"}, VANTORIX_TEST_WINDOW_PRELOAD, stable());
  window = wait_for_window("Vantorix", 30s);
  const View failed = wait_for("self-update-failed", [](const View& view) { return view.primary_button().has_value(); });
  EXPECT_TRUE(failed.shows_status(failure));
  EXPECT_FALSE(failed.secondary_button().has_value()) << "nothing is installed that could be played";
  EXPECT_FALSE(std::filesystem::exists(record)) << "shown once";
  EXPECT_EQ(release.host.requests_for(manifest_target).size(), 1u) << "only the first start checked";
  // RETRY checks afresh and offers the updater update again.
  click(failed.primary_button());
  const View again = wait_for("updater-update-required-again", [](const View& view) { return view.shows_status(attention); });
  click(again.exit_button());
  expect_closes_with_success(next_start);
}

}  // namespace
}  // namespace vantorix::testing
