// The console the platform layer sees in a program started the ways Windows starts one:
// from Explorer (a console of its own), from a shell (the shell's console), detached.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/console.hpp"
#include "platform/paths.hpp"

namespace vantorix::platform {
namespace {

// Starts the probe with `flags` and returns its exit status, its console ownership.
DWORD probe_started_with(DWORD flags) {
  std::wstring program = path_from_utf8(VANTORIX_CONSOLE_PROBE).native();
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start the console probe: error " << GetLastError();
    return 99;
  }
  WaitForSingleObject(process.hProcess, 30'000);
  DWORD status = 99;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST(ConsoleOwnershipOfStartedPrograms, TellsAConsoleOfItsOwnFromAShellsAndFromNone) {
  // This test program may run without a console; a shell's console is one it shares. (Wine
  // may leave it attached to no usable console, which only FreeConsole lets go of.)
  const bool had_console = console_ownership() != ConsoleOwnership::none;
  if (!had_console) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
  }
  EXPECT_EQ(probe_started_with(CREATE_NEW_CONSOLE), static_cast<DWORD>(ConsoleOwnership::this_process_alone));
  EXPECT_EQ(probe_started_with(0), static_cast<DWORD>(ConsoleOwnership::shared));
  EXPECT_EQ(probe_started_with(DETACHED_PROCESS), static_cast<DWORD>(ConsoleOwnership::none));
  if (!had_console) FreeConsole();
}

}  // namespace
}  // namespace vantorix::platform
