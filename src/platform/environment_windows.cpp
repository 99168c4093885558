/*
 * Reads environment variables through the wide-character API, converting to and from UTF-8 only
 * for callers with narrow strings; the directory variables stay wide on their way into a Path.
 */
#include "platform/environment.hpp"

#include <windows.h>

#include "platform/wide_text_windows.hpp"

namespace vantorix::platform {
namespace {

std::optional<std::wstring> wide_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    // A result of 0 can mean a missing variable or an empty value; clearing the error first keeps
    // a stale code from deciding which.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // A value that fits returns its length without the terminator, otherwise the size needed with
    // it: 300 characters give 301, then 300 on the retry.
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

std::optional<Path> non_empty_path_variable(const wchar_t* name) {
  const std::optional<std::wstring> value = wide_variable(name);
  if (!value.has_value() || value->empty()) return std::nullopt;
  return Path(*value);
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const std::optional<std::wstring> value = wide_variable(wide_from_utf8(name).c_str());
  if (!value.has_value()) return std::nullopt;
  return utf8_from_wide(*value);
}

// LOCALAPPDATA and USERPROFILE are the variables themselves: no known-folder fallback, so
// that an environment without them is reported rather than guessed at.
std::optional<Path> local_app_data_dir() { return non_empty_path_variable(L"LOCALAPPDATA"); }

std::optional<Path> user_profile_dir() { return non_empty_path_variable(L"USERPROFILE"); }

}  // namespace vantorix::platform
