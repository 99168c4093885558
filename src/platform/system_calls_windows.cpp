#include "platform/system_calls_windows.hpp"

#include <algorithm>

#include "platform/system_errors_windows.hpp"

namespace vantorix::platform {

std::unexpected<Error> last_error() { return fail(windows_error(GetLastError())); }

std::wstring wide(const Path& path) { return system_call_path(path).native(); }

HANDLE open_entry(const Path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
}

Status write_every_byte(HANDLE handle, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes = bytes.subspan(written);
  }
  return {};
}

}  // namespace vantorix::platform
