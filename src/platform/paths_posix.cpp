#include "platform/paths.hpp"

#include <cstdlib>

#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {

Path path_from_utf8(std::string_view text) { return Path(std::string(text)); }

std::string path_to_utf8(const Path& path) { return path.native(); }

Path system_call_path(const Path& path) { return path; }

Result<Path> canonical_path(const Path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  Path result(resolved);
  std::free(resolved);
  return result;
}

Result<Path> absolute_path(const Path& path) {
  std::error_code error;
  Path absolute = std::filesystem::absolute(path, error);
  if (error) return fail_errno(error.value());
  return absolute;
}

}  // namespace vantorix::platform
