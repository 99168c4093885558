#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_system.hpp"
#include "platform/open_directory.hpp"
#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {
namespace {

// A handle that only names the directory: it needs no permission to read the listing, as
// the full paths it stands in for needed none.
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The full path's length decides the too-long failure, as it did when entries were made by it.
bool too_long(const Path& directory, std::string_view relative) {
  return directory.native().size() + (relative.empty() ? 0 : 1 + relative.size()) >= PATH_MAX;
}

}  // namespace

Result<OpenDirectory> OpenDirectory::open(const Path& path) {
  const int descriptor = ::open(path.c_str(), directory_flags);
  if (descriptor < 0) return last_error();
  return OpenDirectory(OwnedHandle(descriptor), path);
}

Result<OpenDirectory> OpenDirectory::open_below(std::string_view relative) const {
  if (too_long(path_, relative)) return fail_errno(ENAMETOOLONG);
  const std::string name(relative);
  const int descriptor = ::openat(static_cast<int>(handle_.get()), name.c_str(), directory_flags);
  if (descriptor < 0) return last_error();
  return OpenDirectory(OwnedHandle(descriptor), path_ / path_from_utf8(relative));
}

Status OpenDirectory::create_directories_below(std::string_view relative) const {
  return platform::create_directories(path_ / path_from_utf8(relative));
}

Result<File> OpenDirectory::create_file(std::string_view name, bool executable) const {
  if (too_long(path_, name)) return fail_errno(ENAMETOOLONG);
  const std::string entry = name.empty() ? std::string(".") : std::string(name);
  const mode_t mode = executable ? 0755 : 0644;
  const int descriptor =
      ::openat(static_cast<int>(handle_.get()), entry.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0) return last_error();
  return File(OwnedHandle(descriptor));
}

}  // namespace vantorix::platform
