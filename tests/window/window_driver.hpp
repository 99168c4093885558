#pragma once

// Drives the real launcher window the way a player meets it: an X server of its own
// (Xvfb), the updater executable started in it, clicks sent through the X server, and
// screenshots read back pixel by pixel. The X tools are this machine's Linux programs, also
// when the updater and this test program are Windows programs under Wine.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system_support/temp_dir.hpp"

namespace vantorix::testing {

struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Colour&) const = default;
};

struct Box {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
};

class Screenshot {
 public:
  // Reads a PNG; throws when it cannot.
  static Screenshot load(const std::filesystem::path& png);

  int width() const { return width_; }
  int height() const { return height_; }
  Colour at(int x, int y) const;
  // The bounding box of every pixel of exactly `colour` inside `region`.
  std::optional<Box> box_of(Colour colour, const Box& region) const;
  // How many pixels of `region` are within `tolerance` of `colour` in every channel.
  int count_near(Colour colour, int tolerance, const Box& region) const;
  // How many pixels of `region` are `colour` drawn over `background` with at least
  // `min_coverage` (0 to 1), as the edges and cores of anti-aliased text in that colour are.
  int count_blended(Colour colour, Colour background, double min_coverage, const Box& region) const;
  // The bounding box of every pixel of `region` farther than `tolerance` from `colour`.
  std::optional<Box> box_of_other_than(Colour colour, int tolerance, const Box& region) const;
  Box whole() const { return {0, 0, width_, height_}; }

 private:
  std::optional<Box> bounding_box(const Box& region, const std::function<bool(Colour)>& counts) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

// An X server on a free display number, for one test. DISPLAY names it while it lives. Under
// Wine, whose processes take their display from the Linux environment they start in, it is
// the one the test program was started on (tests/harness/on-own-display).
class VirtualDisplay {
 public:
  // At 96 dpi a screen of 640 x 480; at more, one large enough for the window at that scale,
  // with the X resource Xft.dpi that desktops set. Under Wine, which takes its resolution from
  // its own settings, the dpi is set in the prefix's registry for the programs started while
  // the display lives.
  explicit VirtualDisplay(int dpi = 96);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }
  // The whole screen, kept under `artifact_name` in the test artifacts directory.
  Screenshot capture(const std::string& artifact_name) const;
  void click(int x, int y) const;
  // Presses and releases a key of the window with the input focus, by its X name ("Tab",
  // "shift+Tab", "Return", "space", "Escape").
  void press_key(const std::string& name) const;
  // The text that the clipboard selection holds.
  std::string clipboard() const;
  void move_pointer(int x, int y) const;
  // One turn of the mouse wheel away from the user, where the pointer is.
  void scroll_up() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::string name_;
};

// The updater executable as a running process with its standard error kept.
class UpdaterProcess {
 public:
  // `preload` is the LD_PRELOAD of the updater alone, if not empty. `program` is this
  // build's updater unless a test starts a copy of it.
  UpdaterProcess(const std::vector<std::string>& arguments, const std::string& preload,
                 const std::filesystem::path& program = VANTORIX_UPDATER_EXECUTABLE);
  ~UpdaterProcess();
  UpdaterProcess(const UpdaterProcess&) = delete;
  UpdaterProcess& operator=(const UpdaterProcess&) = delete;

  // The exit status once the process has ended within `timeout`; nothing if it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  std::string standard_error() const;

 private:
  // The exit status if the process has ended, without waiting.
  std::optional<int> poll_exit();

  struct Running;
  TempDir output_;
  std::unique_ptr<Running> running_;
  std::optional<int> exit_status_;
};

// Waits until a visible top-level window with this exact title is mapped, gives it the input
// focus (there is no window manager to do that) and returns its box on the screen.
Box wait_for_window(const std::string& title, std::chrono::seconds timeout);

// The directory that keeps this run's screenshots.
std::filesystem::path artifact_dir();

}  // namespace vantorix::testing
