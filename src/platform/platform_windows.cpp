// The operating-system services on Windows. Paths reach the system as UTF-16 "\\?\" paths,
// so that no call is limited to 260 characters; errors carry the Windows error code and
// the system's own text for it.

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>

#include "platform/platform.hpp"
#include "platform/system_errors_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace vantorix::platform {
namespace {

using WindowsError = std::unexpected<Error>;

WindowsError last_error() { return fail(windows_error(GetLastError())); }

// Owns a handle from CreateFileW and closes it when released.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::wstring wide(const Path& path) { return system_call_path(path).native(); }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry itself for its attributes: directories too, links not followed unless
// asked for.
HANDLE open_entry(const Path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
}

FileMetadata to_metadata(DWORD attributes, std::uint64_t size) {
  FileMetadata metadata;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    metadata.kind = FileKind::link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    metadata.kind = FileKind::directory;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
    metadata.kind = FileKind::regular;
  }
  metadata.size = metadata.kind == FileKind::regular ? size : 0;
  return metadata;
}

Result<FileMetadata> metadata_of(const Path& path, bool follow) {
  const ScopedHandle entry(open_entry(path, follow));
  if (!entry.valid()) return last_error();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(entry.get(), &information)) return last_error();
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  FileMetadata metadata = to_metadata(information.dwFileAttributes, size);
  // The change time (NTFS sets it on a rename too) is only in the basic information.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic)) return last_error();
  metadata.change_time = basic.ChangeTime.QuadPart;
  return metadata;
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

Result<std::intptr_t> open_handle(const Path& path, DWORD access, DWORD disposition, DWORD flags,
                                  SECURITY_ATTRIBUTES* security = nullptr) {
  const HANDLE handle =
      CreateFileW(wide(path).c_str(), access, share_all, security, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  return reinterpret_cast<std::intptr_t>(handle);
}

// The reparse data layout of symbolic links and junctions as the file system stores it.
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};

Status remove_tree(const Path& path);

Status remove_directory_contents(const Path& directory) {
  VTX_ASSIGN_OR_RETURN(const std::vector<std::string> names, list_directory(directory));
  for (const std::string& name : names) VTX_TRY(remove_tree(directory / path_from_utf8(name)));
  return {};
}

Status remove_tree(const Path& path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (!DeleteFileW(name.c_str())) return last_error();
    return {};
  }
  // A directory link is removed itself; what it points to stays.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) VTX_TRY(remove_directory_contents(path));
  if (!RemoveDirectoryW(name.c_str())) return last_error();
  return {};
}

std::optional<std::wstring> wide_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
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

std::vector<std::string> command_line_arguments(int, char**) {
  // The narrow arguments went through the ANSI code page; the wide command line did not.
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(CommandLineToArgvW(GetCommandLineW(), &count),
                                                            &LocalFree);
  std::vector<std::string> arguments;
  for (int index = 1; words != nullptr && index < count; ++index) arguments.push_back(utf8_from_wide(words.get()[index]));
  return arguments;
}

Result<FileMetadata> metadata_no_follow(const Path& path) { return metadata_of(path, false); }

Result<FileMetadata> metadata_follow(const Path& path) { return metadata_of(path, true); }

Result<std::vector<std::string>> list_directory(const Path& directory) {
  const std::wstring pattern = wide(directory / L"*");
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  std::vector<std::string> names;
  DWORD read_error = ERROR_SUCCESS;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8_from_wide(name));
  } while (FindNextFileW(search, &entry));
  read_error = GetLastError();
  FindClose(search);
  if (read_error != ERROR_NO_MORE_FILES) return fail(windows_error(read_error));
  return names;
}

// The listing's attributes do not tell a file link from a directory link or a mount point
// the way metadata_no_follow does, so every kind is left to it.
Result<std::vector<DirectoryEntry>> list_directory_entries(const Path& directory) {
  VTX_ASSIGN_OR_RETURN(std::vector<std::string> names, list_directory(directory));
  std::vector<DirectoryEntry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) entries.push_back({std::move(name), std::nullopt});
  return entries;
}

Result<std::string> read_link(const Path& path) {
  const ScopedHandle entry(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.valid()) return last_error();
  std::vector<std::byte> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!DeviceIoControl(entry.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    return last_error();
  }
  ReparseData header{};
  if (returned < sizeof header) return fail(windows_error(ERROR_NOT_A_REPARSE_POINT));
  std::memcpy(&header, buffer.data(), sizeof header);
  // Symbolic links carry four bytes of flags before their names; junctions do not.
  std::size_t names_offset = sizeof header;
  if (header.tag == IO_REPARSE_TAG_SYMLINK) {
    names_offset += sizeof(ULONG);
  } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return fail(windows_error(ERROR_NOT_A_REPARSE_POINT));
  }
  const std::size_t begin = names_offset + header.print_offset;
  if (begin + header.print_length > returned) return fail(windows_error(ERROR_INVALID_REPARSE_DATA));
  std::wstring target(header.print_length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + begin, target.size() * sizeof(wchar_t));
  return utf8_from_wide(target);
}

Status rename_replace(const Path& from, const Path& to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

Status replace_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous) {
  // A copy of the old file first, then one rename over the target: there is no moment
  // without a complete file at the target. (ReplaceFileW renames the target aside before it
  // moves the replacement in, and a kill between the two leaves nothing there.) A hard link
  // would keep the old file itself, but no name of a running executable can be removed: a
  // kill before the rename would leave a second name of the stable copy that its next start
  // could not clear.
  VTX_TRY(platform::copy_file(target, previous));
  if (!MoveFileExW(wide(replacement).c_str(), wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(wide(previous).c_str());
    return fail(windows_error(error));
  }
  return {};
}

Status copy_file(const Path& from, const Path& to) {
  if (!CopyFileExW(wide(from).c_str(), wide(to).c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
    return last_error();
  }
  return {};
}

// Windows files carry no POSIX permission bits; the copy inherits its directory's access list.
Status copy_permissions(const Path&, const Path&) { return {}; }

// Any file may be started as a program here.
Status make_executable(const Path&) { return {}; }

Result<std::uint64_t> last_write_time(const Path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return last_error();
  return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

std::uint64_t current_file_time() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

Result<Path> absolute_path(const Path& path) {
  const Path full = system_call_path(path);
  if (!full.is_absolute()) return fail(windows_error(ERROR_BAD_PATHNAME));
  return full;
}

Result<Path> running_executable_path() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return last_error();
    if (length < name.size()) {
      name.resize(length);
      return Path(name);
    }
    name.resize(name.size() * 2);
  }
}

bool process_is_running(std::uint32_t id) {
  if (id == 0) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD status = 0;
  const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

Status create_directory(const Path& path) {
  if (!CreateDirectoryW(wide(path).c_str(), nullptr)) return last_error();
  return {};
}

Status create_directories(const Path& path) {
  const Path full = system_call_path(path);
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  if (full.has_relative_path() && full.parent_path() != full) VTX_TRY(platform::create_directories(full.parent_path()));
  if (CreateDirectoryW(full.c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  // Made meanwhile by someone else is fine; a file in the way is not.
  const DWORD now = GetFileAttributesW(full.c_str());
  if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return fail(windows_error(error));
}

Status remove_all(const Path& path) {
  const Status removed = remove_tree(path);
  if (!removed.has_value() && removed.error().is_not_found()) return {};
  return removed;
}

Result<Path> canonical_path(const Path& path) {
  const ScopedHandle entry(open_entry(path, true));
  if (!entry.valid()) return last_error();
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(entry.get(), final_path.data(), static_cast<DWORD>(final_path.size()),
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

std::uint32_t process_id() { return GetCurrentProcessId(); }

std::size_t usable_processor_count() {
  // The affinity mask, not the machine's count: a process confined to two cores has two.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  return 1;
}

std::chrono::sys_seconds current_utc_time() {
  // 100-nanosecond ticks since 1601-01-01; the Unix epoch is 11644473600 seconds later.
  const auto since_1601 = std::chrono::seconds(current_file_time() / 10'000'000);
  return std::chrono::sys_seconds(since_1601 - std::chrono::seconds(11'644'473'600));
}

std::optional<std::string> environment_variable(const char* name) {
  const std::optional<std::wstring> value = wide_variable(wide_from_utf8(name).c_str());
  if (!value.has_value()) return std::nullopt;
  return utf8_from_wide(*value);
}

Status fill_random(std::span<std::byte> bytes) {
  while (!bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) return fail(windows_status_error(status));
    bytes = bytes.subspan(chunk);
  }
  return {};
}

Result<File> File::open_read(const Path& path) {
  VTX_ASSIGN_OR_RETURN(const std::intptr_t handle, open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  return File(handle);
}

Result<File> File::open_read_no_follow(const Path& path) {
  VTX_ASSIGN_OR_RETURN(const std::intptr_t opened,
                       open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
  File file(opened);
  const HANDLE handle = reinterpret_cast<HANDLE>(file.handle_);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return last_error();
  // The entry itself was opened: a link is refused rather than read as its reparse data,
  // and anything but a disk file (a pipe, a device) is never read from.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(windows_error(ERROR_CANT_RESOLVE_FILENAME));
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) return fail(windows_error(ERROR_BAD_FILE_TYPE));
  return file;
}

Result<File> File::create_truncate(const Path& path, bool) {
  VTX_ASSIGN_OR_RETURN(const std::intptr_t handle, open_handle(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  return File(handle);
}

Result<File> File::create_new(const Path& path, bool owner_only) {
  if (!owner_only) {
    VTX_ASSIGN_OR_RETURN(const std::intptr_t handle, open_handle(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    return File(handle);
  }
  // A protected access list that grants the owner alone full access.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return last_error();
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  const Result<std::intptr_t> handle = open_handle(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &security);
  LocalFree(descriptor);
  if (!handle.has_value()) return std::unexpected(handle.error());
  return File(*handle);
}

Result<File> File::open_read_write(const Path& path) {
  VTX_ASSIGN_OR_RETURN(const std::intptr_t handle,
                       open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  return File(handle);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::size_t> File::read(std::span<std::byte> buffer, RetryInterrupted) {
  // Windows reads are not interrupted by signals: there is nothing to repeat.
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), chunk, &got, nullptr)) return last_error();
  return got;
}

Result<std::size_t> File::read_at(std::span<std::byte> buffer, std::uint64_t offset) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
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
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return last_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status File::write_all(std::span<const std::byte> bytes) {
  return write_every_byte(reinterpret_cast<HANDLE>(handle_), bytes);
}

Status File::flush() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return last_error();
  return {};
}

Status File::write_at(std::span<const std::byte> bytes, std::uint64_t offset) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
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
  if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileEndOfFileInfo, &end, sizeof end)) {
    return last_error();
  }
  return {};
}

// The system's read-ahead already follows sequential reads; the hint exists only at open time.
void File::advise_sequential() {}

Status File::close() {
  if (handle_ == -1) return {};
  if (!CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)))) return last_error();
  return {};
}

// NTFS makes renames durable through its own journal; a directory handle cannot be flushed.
Status flush_directory(const Path&) { return {}; }

Result<std::optional<FileLock>> FileLock::try_lock_exclusive(const Path& path) {
  const std::wstring name = wide(path);
  // A link in the lock file's place is refused rather than followed.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(windows_error(ERROR_CANT_RESOLVE_FILENAME));
  }
  // Opened without sharing for writing, so the handle itself is the lock; LockFileEx then
  // keeps out even a holder that shares, and the system releases both when the process ends.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) return std::optional<FileLock>();
    return last_error();
  }
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::optional<FileLock>();
    return fail(windows_error(error));
  }
  return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(handle)));
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ != -1) CloseHandle(reinterpret_cast<HANDLE>(descriptor_));
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// Closing the handle releases the lock.
FileLock::~FileLock() {
  if (descriptor_ != -1) CloseHandle(reinterpret_cast<HANDLE>(descriptor_));
}

Status spawn_detached(const Path& program, const std::vector<std::string>& arguments,
                      const std::optional<Path>& working_directory) {
  // The program is named by its full path so that neither the working directory given to
  // the child nor the system's search order decides which file runs.
  const std::wstring executable = wide(program);
  std::wstring command_line;
  append_quoted_argument(command_line, program.native());
  for (const std::string& argument : arguments) {
    command_line += L' ';
    append_quoted_argument(command_line, wide_from_utf8(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // No standard handles at all: nothing of this process is inherited.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  const std::wstring directory = working_directory.has_value() ? wide(*working_directory) : std::wstring();
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      working_directory.has_value() ? directory.c_str() : nullptr, &startup, &process)) {
    return last_error();
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

// The C runtime reads the zone once and keeps it.
void settle_local_time_zone() {}

void use_binary_standard_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void detach_console() { FreeConsole(); }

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

// LOCALAPPDATA and USERPROFILE are the variables themselves: no known-folder fallback, so
// that an environment without them is reported rather than guessed at.
std::optional<Path> local_app_data_dir() { return non_empty_path_variable(L"LOCALAPPDATA"); }

std::optional<Path> user_profile_dir() { return non_empty_path_variable(L"USERPROFILE"); }

}  // namespace vantorix::platform
