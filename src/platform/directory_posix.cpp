#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/directory.hpp"
#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {
namespace {

// One listing call fills this much: a directory of a few thousand entries takes one call.
constexpr std::size_t listing_buffer_size = std::size_t{64} << 10;

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Where the system has it, a directory only looked up in is opened as a place in the tree:
// that needs search permission along the path only, as a lookup of a path through it does.
#ifdef O_PATH
constexpr int lookup_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int lookup_flags = directory_flags;
#endif

int descriptor(const OwnedHandle& handle) { return static_cast<int>(handle.get()); }

// The name as the system calls take it, terminated, without an allocation per entry. Valid
// until the thread's next call.
const char* terminated(std::string_view name) {
  thread_local std::string text;
  text.assign(name);
  return text.c_str();
}

}  // namespace

Result<Directory> Directory::open(const Path& path) {
  const int opened = ::open(path.c_str(), directory_flags);
  if (opened < 0) return last_error();
  return Directory(path, OwnedHandle(opened));
}

Result<Directory> Directory::open_below(std::string_view relative, Use use) const {
  Path path = path_below(path_, relative);
  if (!path_length_allowed(path.native().size())) return fail_errno(ENAMETOOLONG);
  const int opened =
      ::openat(descriptor(handle_), terminated(relative), use == Use::listing ? directory_flags : lookup_flags);
  if (opened < 0) return last_error();
  return Directory(std::move(path), OwnedHandle(opened));
}

Status Directory::list_into(TakeEntry take, void* context) const {
  const int listed = descriptor(handle_);
  if (::lseek(listed, 0, SEEK_SET) != 0) return last_error();
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(listing_buffer_size);
  const std::size_t directory_size = path_.native().size();
  for (;;) {
    const ssize_t filled = ::getdents64(listed, buffer.get(), listing_buffer_size);
    if (filled < 0) return last_error();
    if (filled == 0) return {};
    for (ssize_t offset = 0; offset < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + offset);
      offset += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The lookup of a path this long fails, so the kind is left to it.
      const bool reachable = path_length_allowed(directory_size + 1 + name.size());
      take(context, name, reachable ? kind_from_listing(entry->d_type) : std::nullopt);
    }
  }
}

Result<FileMetadata> Directory::metadata_no_follow(std::string_view name) const {
  if (!path_length_allowed(path_.native().size() + 1 + name.size())) return fail_errno(ENAMETOOLONG);
  struct stat info {};
  if (::fstatat(descriptor(handle_), terminated(name), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return metadata_from_stat(info);
}

Result<std::string> Directory::read_link(std::string_view name) const {
  if (!path_length_allowed(path_.native().size() + 1 + name.size())) return fail_errno(ENAMETOOLONG);
  return read_link_at(descriptor(handle_), terminated(name));
}

Result<File> Directory::open_file_no_follow(std::string_view name) const {
  if (!path_length_allowed(path_.native().size() + 1 + name.size())) return fail_errno(ENAMETOOLONG);
  // O_NONBLOCK matters only for fifos and devices: regular files ignore it.
  const int opened =
      ::openat(descriptor(handle_), terminated(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return last_error();
  return File(OwnedHandle(opened));
}

Status Directory::create_directories_below(std::string_view relative) const {
  return platform::create_directories(path_below(path_, relative));
}

Result<File> Directory::create_file(std::string_view name, bool executable) const {
  if (!path_length_allowed(path_.native().size() + 1 + name.size())) return fail_errno(ENAMETOOLONG);
  const mode_t mode = executable ? 0755 : 0644;
  const int opened = ::openat(descriptor(handle_), name.empty() ? "." : terminated(name),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (opened < 0) return last_error();
  return File(OwnedHandle(opened));
}

}  // namespace vantorix::platform
