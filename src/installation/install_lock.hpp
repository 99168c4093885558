#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_lock.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// The lock file in an install parent. It stays there between runs; it is not a leftover.
inline constexpr std::string_view install_lock_file_name = ".vantorix-update.lock";

// One change at a time to the installations below one install parent: whoever holds this
// may download, swap, recover leftovers and commit receipts there. Released with the object,
// and by the system when the process dies, so a killed run never blocks the next one.
class InstallLock {
 public:
  // Locks ".vantorix-update.lock" in `install_parent` (an existing directory), creating the
  // file when it is missing. Never waits: when another updater holds the lock it fails at
  // once with "another updater is already changing an installation in PARENT".
  static Result<InstallLock> acquire(const std::filesystem::path& install_parent);

 private:
  explicit InstallLock(platform::FileLock lock) : lock_(std::move(lock)) {}
  platform::FileLock lock_;
};

}  // namespace vantorix::installation
