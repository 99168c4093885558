#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {

Result<std::optional<FileLock>> FileLock::try_lock_exclusive(const Path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) return last_error();
  OwnedHandle handle(descriptor);
  // The lock belongs to this open file description, so a second open of the same file,
  // in this process or another, is refused until this one is closed.
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return std::optional<FileLock>();
    return fail_errno(error);
  }
  return std::optional<FileLock>(FileLock(std::move(handle)));
}

}  // namespace vantorix::platform
