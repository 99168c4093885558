/*
 * Turns one non-blocking attempt on the lock file into either an InstallLock that owns the lock or
 * an error.
 */
#include "installation/install_lock.hpp"

#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::installation {

Result<InstallLock> InstallLock::acquire(const std::filesystem::path& install_parent) {
  const std::filesystem::path lock_file = install_parent / install_lock_file_name;
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::optional<platform::FileLock> lock, platform::FileLock::try_lock_exclusive(lock_file),
                               "take installation lock " + display_path(lock_file));
  // An empty optional means the lock is held elsewhere; a failed attempt has already returned
  // above with the lock file's path.
  if (!lock.has_value()) {
    return fail("another updater is already changing an installation in " + display_path(install_parent));
  }
  return InstallLock(std::move(*lock));
}

}  // namespace vantorix::installation
