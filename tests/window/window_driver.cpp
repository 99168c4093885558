/*
 * Runs X command-line tools to find and focus a window, send it input and capture the screen, then
 * measures the captures pixel by pixel. Each tool call goes through `run_tool`, which turns a
 * nonzero exit status into an exception. A capture is written as a PNG, decoded into packed RGB
 * bytes and then scanned region by region through `at`. Regions are half-open boxes in screen
 * pixels, so a box found in one scan can be passed to the next.
 */
#include "window/window_driver.hpp"

#include <png.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "harness/linux_tools.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

// One of the X tools, ended by `timeout` after the seconds given first.
std::string run_tool(const std::vector<std::string>& command) {
  // The first element is the time limit and the second the tool's name, so a command needs at
  // least two. `timeout` exits with 124 when the limit runs out, so a hanging tool throws as well.
  const ChildOutcome outcome = run_linux_tool("/usr/bin/timeout", command);
  if (outcome.exit_status != 0) {
    throw std::runtime_error(command.at(1) + " failed: " + outcome.standard_error);
  }
  return outcome.standard_output;
}

// The 8-bit channels are promoted to int before the subtraction, so a negative difference does not
// wrap around.
bool near(Colour pixel, Colour colour, int tolerance) {
  return std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
         std::abs(pixel.b - colour.b) <= tolerance;
}

}  // namespace

Screenshot Screenshot::load(const std::filesystem::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const auto bytes = platform::read_file(png);
  if (!bytes.has_value()) throw std::runtime_error(bytes.error().to_string());
  if (png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()) == 0) {
    throw std::runtime_error(image.message);
  }
  // The format must be set between the two libpng calls: it makes the second convert to three
  // bytes per pixel, and PNG_IMAGE_SIZE below depends on it. `bytes` has to stay alive until then,
  // as libpng reads from it directly.
  image.format = PNG_FORMAT_RGB;
  Screenshot shot;
  shot.width_ = static_cast<int>(image.width);
  shot.height_ = static_cast<int>(image.height);
  shot.rgb_.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, shot.rgb_.data(), 0, nullptr) == 0) {
    throw std::runtime_error(image.message);
  }
  return shot;
}

Colour Screenshot::at(int x, int y) const {
  // Rows are packed without padding: in an image 640 wide, (2, 1) starts at byte (640 + 2) * 3 =
  // 1926. There is no bounds check, so callers keep their regions inside `whole()`.
  const std::size_t offset = (static_cast<std::size_t>(y) * width_ + x) * 3;
  return {rgb_[offset], rgb_[offset + 1], rgb_[offset + 2]};
}

int Screenshot::count_blended(Colour colour, Colour background, double min_coverage, const Box& region) const {
  // Each channel that differs enough between the two colours gives the coverage; a pixel of
  // that blend gives (nearly) the same coverage in all of them.
  const auto coverage = [&](int pixel, int top, int bottom) { return double(pixel - bottom) / (top - bottom); };
  int count = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      const Colour pixel = at(x, y);
      double low = 2;
      double high = -1;
      for (const auto& [p, c, b] : {std::tuple{pixel.r, colour.r, background.r}, std::tuple{pixel.g, colour.g, background.g},
                                    std::tuple{pixel.b, colour.b, background.b}}) {
        // A small difference makes a poor divisor: over 10 levels, a rounding error of one shifts
        // the coverage by 0.1, more than the spread accepted below; over 40 it is 0.025.
        if (std::abs(c - b) < 40) continue;
        const double a = coverage(p, c, b);
        low = std::min(low, a);
        high = std::max(high, a);
      }
      // With colour 0 on background 200, a channel value of 50 gives (50 - 200) / (0 - 200) =
      // 0.75. Other colours usually give coverages that disagree between channels, which the
      // spread limit rejects.
      if (low >= min_coverage && high <= 1.05 && high - low <= 0.08) ++count;
    }
  }
  return count;
}

std::optional<Box> Screenshot::box_of(Colour colour, const Box& region) const {
  return bounding_box(region, [&](Colour pixel) { return pixel == colour; });
}

std::optional<Box> Screenshot::box_of_other_than(Colour colour, int tolerance, const Box& region) const {
  return bounding_box(region, [&](Colour pixel) { return !near(pixel, colour, tolerance); });
}

// Returns nothing when no pixel counts or the region is empty. A single hit at (5, 7) gives {5, 7,
// 6, 8}, because right and bottom are exclusive.
std::optional<Box> Screenshot::bounding_box(const Box& region, const std::function<bool(Colour)>& counts) const {
  std::optional<Box> box;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      if (!counts(at(x, y))) continue;
      if (!box) box = Box{x, y, x + 1, y + 1};
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x + 1);
      box->top = std::min(box->top, y);
      box->bottom = std::max(box->bottom, y + 1);
    }
  }
  return box;
}

int Screenshot::count_near(Colour colour, int tolerance, const Box& region) const {
  int count = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      if (near(at(x, y), colour, tolerance)) ++count;
    }
  }
  return count;
}

Screenshot VirtualDisplay::capture(const std::string& artifact_name) const {
  const std::filesystem::path file = artifact_dir() / (artifact_name + ".png");
  run_tool({"20", "import", "-display", name_, "-window", "root", linux_path(file)});
  return Screenshot::load(file);
}

void VirtualDisplay::move_pointer(int x, int y) const {
  // `--sync` returns only after the pointer has moved, so the button press in `click` lands at the
  // new place. xdotool is given no display here and takes it from DISPLAY.
  run_tool({"20", "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

// X reports a wheel turn upwards as a press of button 4.
void VirtualDisplay::scroll_up() const { run_tool({"20", "xdotool", "click", "4"}); }

void VirtualDisplay::click(int x, int y) const {
  move_pointer(x, y);
  run_tool({"20", "xdotool", "click", "1"});
}

std::string VirtualDisplay::clipboard() const {
  return run_tool({"20", "xclip", "-display", name_, "-o", "-selection", "clipboard"});
}

void VirtualDisplay::press_key(const std::string& name) const { run_tool({"20", "xdotool", "key", name}); }

std::optional<int> UpdaterProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_status_) {
    // Polling comes before the deadline check, so even a zero timeout looks once. The status is
    // kept because a POSIX child can be reaped only once; later calls return the stored value.
    exit_status_ = poll_exit();
    if (exit_status_ || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_status_;
}

std::string UpdaterProcess::standard_error() const {
  return platform::read_file(output_.path() / "stderr").value_or("");
}

Box wait_for_window(const std::string& title, std::chrono::seconds timeout) {
  // The anchors keep out windows whose titles merely contain `title`. The search may print several
  // ids, one per line, and the first is used.
  const std::string id = run_tool({std::to_string(timeout.count()), "xdotool", "search", "--sync", "--onlyvisible",
                                   "--name", "^" + title + "$"});
  const std::string window = id.substr(0, id.find('\n'));
  run_tool({"20", "xdotool", "windowfocus", "--sync", window});
  std::istringstream geometry(run_tool({"20", "xdotool", "getwindowgeometry", "--shell", window}));
  Box box;
  int width = 0;
  int height = 0;
  // The output is made of KEY=value lines. X=100 and WIDTH=440, for instance, give left 100 and
  // right 540.
  for (std::string line; std::getline(geometry, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::stoi(line.substr(equals + 1));
    if (key == "X") box.left = value;
    if (key == "Y") box.top = value;
    if (key == "WIDTH") width = value;
    if (key == "HEIGHT") height = value;
  }
  box.right = box.left + width;
  box.bottom = box.top + height;
  return box;
}

std::filesystem::path artifact_dir() {
  const std::filesystem::path dir = VANTORIX_TEST_ARTIFACT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vantorix::testing
