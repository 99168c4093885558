#include "window/window_driver.hpp"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/platform.hpp"
#include "support/child_process.hpp"
#include "support/scratch_dir.hpp"

extern char** environ;

namespace vantorix::testing {
namespace {

pid_t spawn(const std::vector<std::string>& command, const std::filesystem::path& error_file, int keep_open = -1,
            const std::string& preload = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (keep_open >= 0) posix_spawn_file_actions_adddup2(&actions, keep_open, 3);
  std::vector<std::string> owned = command;
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("LD_PRELOAD=")) environment.emplace_back(*entry);
  }
  if (!preload.empty()) environment.push_back("LD_PRELOAD=" + preload);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, command.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + command.front());
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string run_tool(const std::vector<std::string>& command) {
  const ChildOutcome outcome = run_child("/usr/bin/timeout", command);
  if (outcome.exit_status != 0) {
    throw std::runtime_error(command.at(1) + " failed: " + outcome.standard_error);
  }
  return outcome.standard_output;
}

bool near(Colour pixel, Colour colour, int tolerance) {
  return std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
         std::abs(pixel.b - colour.b) <= tolerance;
}

}  // namespace

Screenshot Screenshot::load(const std::filesystem::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, png.c_str()) == 0) throw std::runtime_error(image.message);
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
        if (std::abs(c - b) < 40) continue;
        const double a = coverage(p, c, b);
        low = std::min(low, a);
        high = std::max(high, a);
      }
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

VirtualDisplay::VirtualDisplay() {
  // Xvfb picks a free display number itself and writes it to the descriptor it is given.
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb failed");
  TempDir logs = make_scratch_dir();
  server_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
                  logs.path() / "xvfb.log", pipe_ends[1]);
  ::close(pipe_ends[1]);
  std::string number;
  char c = 0;
  while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_ends[0]);
  if (number.empty()) {
    stop(server_);
    throw std::runtime_error("Xvfb did not start: " + platform::read_file(logs.path() / "xvfb.log").value_or(""));
  }
  name_ = ":" + number;
  environment_.set("DISPLAY", name_).set("WAYLAND_DISPLAY", std::nullopt);
}

VirtualDisplay::~VirtualDisplay() { stop(server_); }

Screenshot VirtualDisplay::capture(const std::string& artifact_name) const {
  const std::filesystem::path file = artifact_dir() / (artifact_name + ".png");
  run_tool({"20", "import", "-display", name_, "-window", "root", file.string()});
  return Screenshot::load(file);
}

void VirtualDisplay::move_pointer(int x, int y) const {
  run_tool({"20", "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void VirtualDisplay::click(int x, int y) const {
  move_pointer(x, y);
  run_tool({"20", "xdotool", "click", "1"});
}

UpdaterProcess::UpdaterProcess(const std::vector<std::string>& arguments, const std::string& preload,
                               const std::filesystem::path& program)
    : output_(make_scratch_dir()) {
  std::vector<std::string> command = {program.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  process_ = spawn(command, output_.path() / "stderr", -1, preload);
}

UpdaterProcess::~UpdaterProcess() {
  if (!exit_status_) stop(process_);
}

std::optional<int> UpdaterProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_status_) {
    int status = 0;
    const pid_t ended = ::waitpid(process_, &status, WNOHANG);
    if (ended == process_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return exit_status_;
}

std::string UpdaterProcess::standard_error() const {
  return platform::read_file(output_.path() / "stderr").value_or("");
}

Box wait_for_window(const std::string& title, std::chrono::seconds timeout) {
  const std::string id = run_tool({std::to_string(timeout.count()), "xdotool", "search", "--sync", "--onlyvisible",
                                   "--name", "^" + title + "$"});
  const std::string window = id.substr(0, id.find('\n'));
  run_tool({"20", "xdotool", "windowfocus", "--sync", window});
  std::istringstream geometry(run_tool({"20", "xdotool", "getwindowgeometry", "--shell", window}));
  Box box;
  int width = 0;
  int height = 0;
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
