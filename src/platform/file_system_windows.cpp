#include "platform/file_system.hpp"

#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "platform/file.hpp"
#include "platform/paths.hpp"
#include "platform/system_calls_windows.hpp"
#include "platform/system_errors_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace vantorix::platform {
namespace {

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
  const OwnedHandle entry = owned(open_entry(path, follow));
  if (!entry.valid()) return last_error();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(native(entry), &information)) return last_error();
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  FileMetadata metadata = to_metadata(information.dwFileAttributes, size);
  // The change time (NTFS sets it on a rename too) is only in the basic information.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(native(entry), FileBasicInfo, &basic, sizeof basic)) return last_error();
  metadata.change_time = basic.ChangeTime.QuadPart;
  return metadata;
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

}  // namespace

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
  const OwnedHandle entry = owned(open_entry(path, false));
  if (!entry.valid()) return last_error();
  std::vector<std::byte> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!DeviceIoControl(native(entry), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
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

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
Status rename_no_replace(const Path& from, const Path& to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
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

Status replace_running_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous) {
  if (!MoveFileExW(wide(target).c_str(), wide(previous).c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
  if (!MoveFileExW(wide(replacement).c_str(), wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    MoveFileExW(wide(previous).c_str(), wide(target).c_str(), MOVEFILE_WRITE_THROUGH);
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

Status create_directory(const Path& path) {
  if (!CreateDirectoryW(wide(path).c_str(), nullptr)) return last_error();
  return {};
}

Status create_directories(const Path& path) {
  const Path full = system_call_path(path);
  // A device name ("nul", "con") resolves to the device itself ("\\.\nul"), where no
  // directory can be made and the walk up to an existing parent would never end.
  if (full.native().starts_with(L"\\\\.\\")) return fail("names a device, not a directory: " + path_to_utf8(full));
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

// DeleteFileW removes a file link itself; a directory link or junction is removed with
// RemoveDirectoryW, which does not follow it either. A real directory is refused.
Status remove_name(const Path& path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  constexpr DWORD directory_link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  const bool removed = (attributes & directory_link) == directory_link ? RemoveDirectoryW(name.c_str())
                                                                        : DeleteFileW(name.c_str());
  if (!removed) return last_error();
  return {};
}

// NTFS makes renames durable through its own journal; a directory handle cannot be flushed.
Status flush_directory(const Path&) { return {}; }

namespace {

// FlushFileBuffers needs a handle that may write, and it also flushes the file's metadata.
Status flush_each_file(const Path& inside) {
  VTX_ASSIGN_OR_RETURN(const std::vector<DirectoryEntry> entries, list_directory_entries(inside));
  for (const DirectoryEntry& entry : entries) {
    const Path path = inside / path_from_utf8(entry.name);
    VTX_ASSIGN_OR_RETURN(const FileKind kind, kind_of(entry, path));
    if (kind == FileKind::directory) {
      VTX_TRY(flush_each_file(path));
    } else if (kind == FileKind::regular) {
      VTX_ASSIGN_OR_RETURN(File file, File::open_read_write(path));
      VTX_TRY(file.flush());
      VTX_TRY(file.close());
    }
  }
  return {};
}

}  // namespace

// Each file's flush reports the failures of its own writes, so nothing is held open; the
// directory is only made sure of, with the failure its walk would meet.
Result<FileSystemFlush> FileSystemFlush::open(const Path& inside) {
  VTX_TRY(list_directory_entries(inside));
  return FileSystemFlush(inside, OwnedHandle());
}

Status FileSystemFlush::flush() const { return flush_each_file(inside_); }

// The volume flush here is a flush of each file already.
Status flush_tree(const Path& root) { return flush_each_file(root); }

Status flush_tree_sharing_files(const Path& root) { return flush_tree(root); }

}  // namespace vantorix::platform
