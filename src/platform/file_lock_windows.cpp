#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/system_calls_windows.hpp"
#include "platform/system_errors_windows.hpp"

namespace vantorix::platform {

Result<std::optional<FileLock>> FileLock::try_lock_exclusive(const Path& path) {
  const std::wstring name = wide(path);
  // A link in the lock file's place is refused rather than followed.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(windows_error(ERROR_CANT_RESOLVE_FILENAME));
  }
  // Opened without sharing for writing, so the handle itself is the lock; LockFileEx then
  // keeps out even a holder that shares, and the system releases both when the process ends.
  OwnedHandle handle = owned(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) return std::optional<FileLock>();
    return last_error();
  }
  OVERLAPPED whole{};
  if (!LockFileEx(native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::optional<FileLock>();
    return fail(windows_error(error));
  }
  return std::optional<FileLock>(FileLock(std::move(handle)));
}

}  // namespace vantorix::platform
