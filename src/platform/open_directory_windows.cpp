#include "platform/file_system.hpp"
#include "platform/open_directory.hpp"

namespace vantorix::platform {

// Windows makes entries by full path here: no handle is held, and every call is the one the
// full path would have made.

Result<OpenDirectory> OpenDirectory::open(const Path& path) { return OpenDirectory(OwnedHandle(), path); }

Result<OpenDirectory> OpenDirectory::open_below(std::string_view relative) const {
  return OpenDirectory(OwnedHandle(), path_ / path_from_utf8(relative));
}

Status OpenDirectory::create_directories_below(std::string_view relative) const {
  return platform::create_directories(path_ / path_from_utf8(relative));
}

Result<File> OpenDirectory::create_file(std::string_view name, bool executable) const {
  return File::create_truncate(name.empty() ? path_ : path_ / path_from_utf8(name), executable);
}

}  // namespace vantorix::platform
