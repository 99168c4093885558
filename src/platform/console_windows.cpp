#include "platform/console.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <span>

#include "platform/system_calls_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace vantorix::platform {

void use_binary_standard_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void detach_console() {
  if (console_ownership() == ConsoleOwnership::this_process_alone) {
    if (const HWND window = GetConsoleWindow(); window != nullptr) ShowWindow(window, SW_HIDE);
  }
  FreeConsole();
}

ConsoleOwnership console_ownership() {
  // Room for two is enough: the count tells whether anybody but this process is attached.
  DWORD processes[2];
  return console_ownership_from(GetConsoleProcessList(processes, 2));
}

Status write_standard_stream(StandardStream stream, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  if (handle == nullptr) return {};  // no such stream: a window process without a console
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows characters, not bytes in its code page.
    const std::wstring text = wide_from_utf8(bytes);
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return last_error();
    return {};
  }
  return write_every_byte(handle, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace vantorix::platform
