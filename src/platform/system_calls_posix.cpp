#include "platform/system_calls_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vantorix {
namespace {

Error::Condition condition_of(int error_number) {
  if (error_number == ENOENT || error_number == ENOTDIR) return Error::Condition::not_found;
  if (error_number == EEXIST) return Error::Condition::already_exists;
  if (error_number == EBUSY || error_number == ETXTBSY) return Error::Condition::in_use;
  return Error::Condition::other;
}

FailureKind kind_of(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
      return FailureKind::disk_full;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::no_permission;
    case ETXTBSY:
      return FailureKind::file_in_use;
    default:
      return FailureKind::unknown;
  }
}

}  // namespace

Error Error::from_errno(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return from_system(error_number, text, condition_of(error_number), kind_of(error_number));
}

}  // namespace vantorix

namespace vantorix::platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t unix_epoch_in_file_time_seconds = 11644473600;

}  // namespace

std::unexpected<Error> last_error() { return fail_errno(errno); }

Status write_every_byte(int descriptor, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// A file system that cannot flush (some network and virtual ones) says so with these.
Status flush_descriptor(int descriptor) {
  while (::fsync(descriptor) != 0) {
    if (errno == EINVAL || errno == ENOTSUP) return {};
    if (errno != EINTR) return last_error();
  }
  return {};
}

std::uint64_t to_file_time(const struct timespec& time) {
  return (static_cast<std::uint64_t>(time.tv_sec) + unix_epoch_in_file_time_seconds) * 10'000'000 +
         static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

FileMetadata metadata_from_stat(const struct stat& info) {
  FileMetadata metadata;
  if (S_ISLNK(info.st_mode)) {
    metadata.kind = FileKind::link;
  } else if (S_ISDIR(info.st_mode)) {
    metadata.kind = FileKind::directory;
  } else if (S_ISREG(info.st_mode)) {
    metadata.kind = FileKind::regular;
  }
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  metadata.change_time = static_cast<std::int64_t>(to_file_time(info.st_ctim));
  return metadata;
}

std::optional<FileKind> kind_from_listing(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return std::nullopt;
    case DT_REG:
      return FileKind::regular;
    case DT_DIR:
      return FileKind::directory;
    case DT_LNK:
      return FileKind::link;
    default:
      return FileKind::other;
  }
}

bool path_length_allowed(std::size_t length) { return length < PATH_MAX; }

Result<std::string> read_link_at(int directory, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
    if (length < 0) return last_error();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace vantorix::platform
