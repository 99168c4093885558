#pragma once

// Exclusive locks on files, for one process at a time to own a directory's state.

#include <optional>

#include "platform/owned_handle.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// An exclusive lock on a file, held until it is released or the process ends in any way (a
// kill included: the system lets go of it). Another holder excludes it even inside the same
// process; started programs do not inherit it.
class FileLock {
 public:
  // Opens `path`, creating an empty file when there is none (a link in its place is refused),
  // and locks it without waiting. None when someone else holds the lock.
  static Result<std::optional<FileLock>> try_lock_exclusive(const Path& path);

 private:
  // Closing the handle releases the lock.
  explicit FileLock(OwnedHandle handle) : handle_(std::move(handle)) {}
  OwnedHandle handle_;
};

}  // namespace vantorix::platform
