#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "platform/system_calls_posix.hpp"
#include "support/indexed_work.hpp"

namespace vantorix::platform {
namespace {

// Calls `take` with every entry of the directory other than "." and "..", in listing order.
template <typename Take>
Status read_directory(const Path& directory, Take take) {
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return last_error();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") take(name, entry->d_type);
  }
  const int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) return fail_errno(read_error);
  return {};
}

}  // namespace

Result<FileMetadata> metadata_no_follow(const Path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return metadata_from_stat(info);
}

Result<FileMetadata> metadata_follow(const Path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  return metadata_from_stat(info);
}

Result<std::vector<std::string>> list_directory(const Path& directory) {
  std::vector<std::string> names;
  VTX_TRY(read_directory(directory, [&](std::string_view name, unsigned char) { names.emplace_back(name); }));
  return names;
}

Result<std::vector<DirectoryEntry>> list_directory_entries(const Path& directory) {
  std::vector<DirectoryEntry> entries;
  VTX_TRY(read_directory(directory, [&](std::string_view name, unsigned char type) {
    // An lstat of a path this long fails, so the kind is left to it.
    const bool reachable = path_length_allowed(directory.native().size() + 1 + name.size());
    entries.push_back({std::string(name), reachable ? kind_from_listing(type) : std::nullopt});
  }));
  return entries;
}

Result<std::string> read_link(const Path& path) {
  return read_link_at(AT_FDCWD, path.c_str());
}

Status rename_replace(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

Status rename_no_replace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return last_error();
  return {};
}

Status replace_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous) {
  // A second name for the old file first, then one rename over the target: there is no
  // moment without a file at the target.
  if (::link(target.c_str(), previous.c_str()) != 0) return last_error();
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(previous.c_str());
    return fail_errno(error);
  }
  return {};
}

Status replace_running_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous) {
  return replace_file_keeping_previous(replacement, target, previous);
}

Status copy_file(const Path& from, const Path& to) {
  VTX_ASSIGN_OR_RETURN(File source, File::open_read(from));
  VTX_ASSIGN_OR_RETURN(File copy, File::create_new(to, true));
  std::vector<std::byte> buffer(std::size_t{1} << 20);
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::size_t got, source.read(buffer, RetryInterrupted::yes));
    if (got == 0) break;
    VTX_TRY(copy.write_all(std::span(buffer.data(), got)));
  }
  return copy.close();
}

Status make_executable(const Path& path) {
  if (::chmod(path.c_str(), 0755) != 0) return last_error();
  return {};
}

Status copy_permissions(const Path& from, const Path& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return last_error();
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return last_error();
  return {};
}

Result<std::uint64_t> last_write_time(const Path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return to_file_time(info.st_mtim);
}

Status create_directory(const Path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return last_error();
  return {};
}

Status create_directories(const Path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail_errno(error.value());
  return {};
}

Status remove_all(const Path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return fail_errno(error.value());
  return {};
}

// unlink never follows a link, also one to a directory, and refuses a directory itself.
Status remove_name(const Path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

Status flush_directory(const Path& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  const Status flushed = flush_descriptor(descriptor);
  ::close(descriptor);
  return flushed;
}

// One syncfs costs far less than a flush of each file of a large tree.
// The file system notes a failed write-back for every descriptor opened before it, and for
// the first one opened after it only while no flush has reported it.
Result<FileSystemFlush> FileSystemFlush::open(const Path& inside) {
  const int descriptor = ::open(inside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  return FileSystemFlush(inside, OwnedHandle(descriptor));
}

Status FileSystemFlush::flush() const {
  if (::syncfs(static_cast<int>(handle_.get())) != 0) return last_error();
  return {};
}

namespace {

// The directories and regular files below `directory`, and `directory` itself last.
Status list_tree(const Path& directory, std::vector<Path>& entries) {
  VTX_ASSIGN_OR_RETURN(const std::vector<DirectoryEntry> listed, list_directory_entries(directory));
  for (const DirectoryEntry& entry : listed) {
    Path path = directory / entry.name;
    VTX_ASSIGN_OR_RETURN(const FileKind kind, kind_of(entry, path));
    if (kind == FileKind::directory) {
      VTX_TRY(list_tree(path, entries));
    } else if (kind == FileKind::regular) {
      entries.push_back(std::move(path));
    }
  }
  entries.push_back(directory);
  return {};
}

constexpr std::size_t tree_flush_lanes = 4;

// Flushing a file that was only given a further name would wait for the journal to commit
// that name, once per file; the flush of its directory commits them all at once.
enum class SharedFiles { flush, pass_over };

Status flush_each_in_tree(const Path& root, SharedFiles shared) {
  std::vector<Path> entries;
  VTX_TRY(list_tree(root, entries));
  return do_indexed_work(
      entries.size(), tree_flush_lanes,
      [&](std::size_t, std::uint64_t index) -> Status {
        const Path& path = entries[index];
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) return last_error();
        struct stat info {};
        Status flushed;
        if (shared == SharedFiles::pass_over && ::fstat(descriptor, &info) != 0) {
          flushed = last_error();
        } else if (shared == SharedFiles::flush || !S_ISREG(info.st_mode) || info.st_nlink < 2) {
          flushed = flush_descriptor(descriptor);
        }
        ::close(descriptor);
        return flushed;
      },
      [](std::uint64_t) {});
}

}  // namespace

Status flush_tree(const Path& root) { return flush_each_in_tree(root, SharedFiles::flush); }

Status flush_tree_sharing_files(const Path& root) { return flush_each_in_tree(root, SharedFiles::pass_over); }

}  // namespace vantorix::platform
