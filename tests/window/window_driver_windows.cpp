#include <windows.h>

#include <stdexcept>

#include "harness/scratch_dir.hpp"
#include "harness/start_process_windows.hpp"
#include "platform/environment.hpp"
#include "window/window_driver.hpp"

namespace vantorix::testing {

struct VirtualDisplay::Server {};

VirtualDisplay::VirtualDisplay(int dpi) {
  if (dpi != 96) throw std::runtime_error("under Wine the window tests run at 96 dpi only");
  const std::optional<std::string> display = platform::environment_variable("DISPLAY");
  if (!display.has_value()) {
    throw std::runtime_error("no X display: under Wine the window tests run on a display of their own "
                             "(tests/harness/on-own-display)");
  }
  name_ = *display;
}

VirtualDisplay::~VirtualDisplay() = default;

struct UpdaterProcess::Running {
  HANDLE process = nullptr;
  ~Running() {
    if (process != nullptr) CloseHandle(process);
  }
};

// `preload` is for the dynamic loader of POSIX systems: a Windows program has none.
UpdaterProcess::UpdaterProcess(const std::vector<std::string>& arguments, const std::string&,
                               const std::filesystem::path& program)
    : output_(make_scratch_dir()), running_(std::make_unique<Running>()) {
  running_->process = start_process(program, arguments, output_.path() / "stdout", output_.path() / "stderr");
}

UpdaterProcess::~UpdaterProcess() {
  if (!exit_status_) {
    TerminateProcess(running_->process, 1);
    WaitForSingleObject(running_->process, INFINITE);
  }
}

std::optional<int> UpdaterProcess::poll_exit() {
  if (WaitForSingleObject(running_->process, 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD status = 0;
  GetExitCodeProcess(running_->process, &status);
  return static_cast<int>(status);
}

}  // namespace vantorix::testing
