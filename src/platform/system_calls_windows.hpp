#pragma once

// What the Windows implementations of this layer share: the last error as the program's
// error, the UTF-16 form of paths, and the handle calls that repeat until done.

#include <windows.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "platform/owned_handle.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// The error of the system call that just failed (GetLastError).
std::unexpected<Error> last_error();

// An owned handle and the system's HANDLE are the same value: INVALID_HANDLE_VALUE is none.
inline OwnedHandle owned(HANDLE handle) { return OwnedHandle(reinterpret_cast<OwnedHandle::Native>(handle)); }
inline HANDLE native(const OwnedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// The path as the system calls receive it, in UTF-16.
std::wstring wide(const Path& path);

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry itself for its attributes: directories too, links not followed unless
// asked for. INVALID_HANDLE_VALUE on failure.
HANDLE open_entry(const Path& path, bool follow);

// Writes every byte, repeating short writes.
Status write_every_byte(HANDLE handle, std::span<const std::byte> bytes);

}  // namespace vantorix::platform
