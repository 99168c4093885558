#include <windows.h>

#include <optional>
#include <stdexcept>

#include "harness/scratch_dir.hpp"
#include "harness/start_process_windows.hpp"
#include "platform/environment.hpp"
#include "window/window_driver.hpp"

namespace vantorix::testing {

// Wine takes the resolution of the programs it starts from the registry of its prefix (the
// user's "LogPixels", read once as each program starts), not from the X server: a display
// of a given dpi sets it there while it lives and puts back what was there before. The
// window tests have their prefix to themselves and run one at a time.
struct VirtualDisplay::Server {
  std::optional<DWORD> previous_dpi;
  ~Server() {
    if (previous_dpi) {
      write_dpi(*previous_dpi);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, desktop_key, L"LogPixels");
    }
  }

  static constexpr const wchar_t* desktop_key = L"Control Panel\\Desktop";

  static std::optional<DWORD> dpi() {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, desktop_key, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  static bool write_dpi(DWORD value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, desktop_key, L"LogPixels", REG_DWORD, &value, sizeof value) ==
           ERROR_SUCCESS;
  }
};

VirtualDisplay::VirtualDisplay(int dpi) : server_(std::make_unique<Server>()) {
  const std::optional<std::string> display = platform::environment_variable("DISPLAY");
  if (!display.has_value()) {
    throw std::runtime_error("no X display: under Wine the window tests run on a display of their own "
                             "(tests/harness/on-own-display)");
  }
  name_ = *display;
  server_->previous_dpi = Server::dpi();
  if (!Server::write_dpi(static_cast<DWORD>(dpi))) {
    throw std::runtime_error("the resolution could not be set in the Wine prefix's registry");
  }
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
