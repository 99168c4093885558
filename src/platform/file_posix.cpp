/*
 * Implements File on POSIX descriptors. The open functions differ only in their flags and checks,
 * and go through one helper that hands the descriptor to an OwnedHandle, so an early return closes
 * it. Reads and writes then work on that descriptor, with positional calls leaving the shared file
 * position alone. Reusing a leftover file and giving an open file another name both compare or set
 * permissions against the process's creation mask, since both must end up with the mode a fresh
 * create_truncate would give.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {
namespace {

// The mode counts only when the flags include O_CREAT. O_CLOEXEC is added to every open, so that a
// program started from another thread cannot inherit the descriptor.
Result<OwnedHandle> open_descriptor(const Path& path, int flags, mode_t mode = 0) {
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (descriptor < 0) return last_error();
  return OwnedHandle(descriptor);
}

// The process's file creation mask, from its status in /proc: reading it with umask() would
// change it for a moment under the other threads.
std::optional<mode_t> creation_mask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The mask is printed in octal, hence base 8: "0022" becomes 18, which is 022. stoul skips the
    // whitespace before the digits.
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return std::nullopt;
}

}  // namespace

Result<File> File::open_read(const Path& path) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_descriptor(path, O_RDONLY));
  return File(std::move(handle));
}

Result<File> File::open_read_no_follow(const Path& path) {
  // O_NONBLOCK matters only for fifos and devices: regular files ignore it.
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_descriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  return File(std::move(handle));
}

Result<File> File::create_truncate(const Path& path, bool executable) {
  const mode_t mode = executable ? 0755 : 0644;
  // An existing file loses its content but keeps its permissions; the mode applies only to a file
  // created here.
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC, mode));
  return File(std::move(handle));
}

Result<File> File::create_new(const Path& path, bool owner_only) {
  const mode_t mode = owner_only ? 0600 : 0644;
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
  return File(std::move(handle));
}

Result<File> File::open_read_write(const Path& path) {
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_descriptor(path, O_RDWR));
  return File(std::move(handle));
}

Result<File> File::open_sole_name_read_write(const Path& path, bool executable) {
  // O_NONBLOCK matters only for fifos and devices, which are refused below.
  VTX_ASSIGN_OR_RETURN(OwnedHandle handle, open_descriptor(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK));
  // The checks and the mode change go through the descriptor, not the path, so they all concern
  // the file that was opened even if the path is renamed meanwhile. The mode changes last, which
  // leaves a refused file as it was.
  const int descriptor = static_cast<int>(handle.get());
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (info.st_nlink != 1) return fail("file has other names");
  // Read on the first call and kept, a failure included; a later umask change is not noticed.
  static const std::optional<mode_t> mask = creation_mask();
  if (!mask.has_value()) return fail("file creation mask is unknown");
  // Unlike open, fchmod does not apply the mask, so it is removed by hand: 0755 under a mask of
  // 027 gives 0750.
  if (::fchmod(descriptor, (executable ? 0755 : 0644) & ~*mask) != 0) return last_error();
  return File(std::move(handle));
}

Result<std::size_t> File::read(std::span<std::byte> buffer, RetryInterrupted retry) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_.get()), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR || retry == RetryInterrupted::no) return last_error();
  }
}

Result<std::size_t> File::read_at(std::span<std::byte> buffer, std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::pread(static_cast<int>(handle_.get()), buffer.data() + filled, buffer.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Zero means end of file, as the loop never asks for zero bytes; the bytes gathered so far are
    // returned.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

Result<std::uint64_t> File::size() {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_.get()), &info) != 0) return last_error();
  return static_cast<std::uint64_t>(info.st_size);
}

Status File::write_all(std::span<const std::byte> bytes) {
  return write_every_byte(static_cast<int>(handle_.get()), bytes);
}

Status File::flush() { return flush_descriptor(static_cast<int>(handle_.get())); }

Status File::write_at(std::span<const std::byte> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written =
        ::pwrite(static_cast<int>(handle_.get()), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Both move on by what was written: if 4 of 10 bytes go out at offset 100, the remaining 6 go
    // to 104.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status File::resize(std::uint64_t size) {
  while (::ftruncate(static_cast<int>(handle_.get()), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

// A length of 0 stands for everything up to the end of the file.
void File::advise_sequential() { ::posix_fadvise(static_cast<int>(handle_.get()), 0, 0, POSIX_FADV_SEQUENTIAL); }

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

Result<FileIdentity> File::identity() const {
  struct stat info {};
  // One fstat supplies all five fields, so they describe the same file; separate path lookups
  // could mix two files.
  if (::fstat(static_cast<int>(handle_.get()), &info) != 0) return last_error();
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

Status File::add_name(const Path& path, bool executable) const {
  const int descriptor = static_cast<int>(handle_.get());
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  static const std::optional<mode_t> mask = creation_mask();
  if (!mask.has_value()) return fail("file creation mask is unknown");
  // Names of one file share its permissions, so a mismatch is refused instead of changed, which
  // would show through the existing names. The comparison covers the setuid, setgid and sticky
  // bits too, so a file with one of them set is refused.
  if ((info.st_mode & 07777) != ((executable ? 0755 : 0644) & ~*mask)) return fail("permissions differ");
  // The descriptor's entry in /proc names the very file opened, whatever its path names now.
  const std::string opened = "/proc/self/fd/" + std::to_string(descriptor);
  // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW, linkat would try to link
  // that entry instead of the file. It fails when the new path exists.
  if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return last_error();
  return {};
}

}  // namespace vantorix::platform
