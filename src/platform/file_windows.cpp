#include "platform/file.hpp"

#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "platform/system_calls_windows.hpp"
#include "platform/system_errors_windows.hpp"

namespace vantorix::platform {
namespace {

Result<OwnedHandle> open_handle(const Path& path, DWORD access, DWORD disposition, DWORD flags,
                                SECURITY_ATTRIBUTES* security = nullptr) {
  const HANDLE handle = CreateFileW(wide(path).c_str(), access, share_all, security, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  return owned(handle);
}

// The information of a file opened with FILE_FLAG_OPEN_REPARSE_POINT, when it is a disk file:
// the entry itself was opened, so a link is refused rather than read as its reparse data, and
// anything but a disk file (a pipe, a device) is never read from or written to.
Result<BY_HANDLE_FILE_INFORMATION> disk_file_information(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return last_error();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(windows_error(ERROR_CANT_RESOLVE_FILENAME));
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) return fail(windows_error(ERROR_BAD_FILE_TYPE));
  return information;
}

}  // namespace

Result<File> File::open_read(const Path& path) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  return File(std::move(handle));
}

Result<File> File::open_read_no_follow(const Path& path) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle opened,
                       open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
  File file(std::move(opened));
  VTX_TRY(disk_file_information(native(file.handle_)));
  return file;
}

Result<File> File::create_truncate(const Path& path, bool) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_handle(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  return File(std::move(handle));
}

Result<File> File::create_new(const Path& path, bool owner_only) {
  // CREATE_NEW fails on any entry at the name; opening the reparse point itself makes sure
  // that a link there is never followed to create its target.
  constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  if (!owner_only) {
    VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_handle(path, GENERIC_WRITE, CREATE_NEW, flags));
    return File(std::move(handle));
  }
  // A protected access list that grants the owner alone full access.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return last_error();
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  Result<OwnedHandle> handle = open_handle(path, GENERIC_WRITE, CREATE_NEW, flags, &security);
  LocalFree(descriptor);
  if (!handle.has_value()) return std::unexpected(handle.error());
  return File(std::move(*handle));
}

Result<File> File::open_read_write(const Path& path) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle,
                       open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  return File(std::move(handle));
}

Result<File> File::open_sole_name_read_write(const Path& path, bool) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle opened, open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                                       FILE_FLAG_OPEN_REPARSE_POINT));
  File file(std::move(opened));
  VTX_ASSIGN_OR_RETURN(const BY_HANDLE_FILE_INFORMATION information, disk_file_information(native(file.handle_)));
  if (information.nNumberOfLinks != 1) return fail("file has other names");
  return file;
}

Result<std::size_t> File::read(std::span<std::byte> buffer, RetryInterrupted) {
  // Windows reads are not interrupted by signals: there is nothing to repeat.
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(native(handle_), buffer.data(), chunk, &got, nullptr)) return last_error();
  return got;
}

Result<std::size_t> File::read_at(std::span<std::byte> buffer, std::uint64_t offset) {
  const HANDLE handle = native(handle_);
  // A positioned read on a synchronous handle moves the file position: put it back.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return last_error();
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::uint64_t at = offset + filled;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, buffer.data() + filled, chunk, &got, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return last_error();
    }
    if (got == 0) break;
    filled += got;
  }
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return last_error();
  return filled;
}

Result<std::uint64_t> File::size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native(handle_), &size)) return last_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status File::write_all(std::span<const std::byte> bytes) { return write_every_byte(native(handle_), bytes); }

Status File::flush() {
  if (!FlushFileBuffers(native(handle_))) return last_error();
  return {};
}

Status File::write_at(std::span<const std::byte> bytes, std::uint64_t offset) {
  const HANDLE handle = native(handle_);
  // A positioned write on a synchronous handle moves the file position: put it back.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return last_error();
  while (!bytes.empty()) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, &where)) return last_error();
    bytes = bytes.subspan(written);
    offset += written;
  }
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return last_error();
  return {};
}

Status File::resize(std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(native(handle_), FileEndOfFileInfo, &end, sizeof end)) return last_error();
  return {};
}

// The system's read-ahead already follows sequential reads; the hint exists only at open time.
void File::advise_sequential() {}

// Windows names files by path only, and a path may name another file by the time it is
// used: the bytes are copied instead.
Status File::add_name(const Path&, bool) const { return fail("files are not given further names on Windows"); }

// The change time of a file's metadata would serve, but nothing uses an identity here: files
// are copied, never given further names, and a copy reads every byte anyway.
Result<FileIdentity> File::identity() const { return fail("file identities are not taken on Windows"); }

}  // namespace vantorix::platform
