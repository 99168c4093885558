#include "platform/paths.hpp"

#include "platform/system_calls_windows.hpp"
#include "platform/system_errors_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace vantorix::platform {

Path path_from_utf8(std::string_view text) { return Path(wide_from_utf8(text)); }

std::string path_to_utf8(const Path& path) { return utf8_from_wide(path.native()); }

Path system_call_path(const Path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(L"\\\\?\\") || text.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // Plain paths stop at MAX_PATH, directories 12 characters earlier. The "\\?\" form is
  // taken literally: it must be absolute, with backslashes and without "." or ".."
  // components, which GetFullPathNameW has provided.
  if (full.size() < MAX_PATH - 12 || full.starts_with(L"\\\\.\\")) return Path(full);
  if (full.starts_with(L"\\\\")) return Path(L"\\\\?\\UNC\\" + full.substr(2));
  return Path(L"\\\\?\\" + full);
}

Result<Path> absolute_path(const Path& path) {
  const Path full = system_call_path(path);
  if (!full.is_absolute()) return fail(windows_error(ERROR_BAD_PATHNAME));
  return full;
}

Result<Path> canonical_path(const Path& path) {
  const OwnedHandle entry = owned(open_entry(path, true));
  if (!entry.valid()) return last_error();
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(native(entry), final_path.data(), static_cast<DWORD>(final_path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return last_error();
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length);
  }
  // Plain drive paths are what callers compare and show; long ones keep the prefix.
  if (final_path.starts_with(L"\\\\?\\") && final_path.size() - 4 < MAX_PATH &&
      !final_path.starts_with(L"\\\\?\\UNC\\")) {
    final_path.erase(0, 4);
  }
  return Path(final_path);
}

}  // namespace vantorix::platform
