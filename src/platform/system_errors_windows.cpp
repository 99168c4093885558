#include "platform/system_errors_windows.hpp"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/wide_text_windows.hpp"

namespace vantorix {

Error Error::from_errno(int error_number) {
  char buffer[256];
  if (strerror_s(buffer, sizeof buffer, error_number) != 0) buffer[0] = '\0';
  const Condition condition = error_number == ENOENT   ? Condition::not_found
                              : error_number == EEXIST ? Condition::already_exists
                                                       : Condition::other;
  const FailureKind kind = error_number == ENOSPC   ? FailureKind::disk_full
                           : error_number == EACCES ? FailureKind::no_permission
                                                    : FailureKind::unknown;
  return from_system(error_number, buffer, condition, kind);
}

}  // namespace vantorix

namespace vantorix::platform {
namespace {

Error::Condition condition_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Error::Condition::not_found;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return Error::Condition::already_exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return Error::Condition::in_use;
    default:
      return Error::Condition::other;
  }
}

FailureKind kind_of(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureKind::disk_full;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FailureKind::no_permission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureKind::file_in_use;
    default:
      return FailureKind::unknown;
  }
}

}  // namespace

Error windows_error(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  // The system's texts end in a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Windows error " + std::to_wstring(code);
  return Error::from_system(static_cast<int>(code), utf8_from_wide(message), condition_of(code), kind_of(code));
}

Error windows_status_error(std::int32_t status) {
  char text[64];
  std::snprintf(text, sizeof text, "the cryptographic service failed with status 0x%08lX",
                static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
  return Error::from_system(status, text, Error::Condition::other);
}

}  // namespace vantorix::platform
