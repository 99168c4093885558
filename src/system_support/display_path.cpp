/*
 * Converts the path to UTF-8, then lets lossy_utf8 replace what is ill-formed.
 */
#include "system_support/display_path.hpp"

#include "platform/paths.hpp"
#include "support/text.hpp"

namespace vantorix {

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(platform::path_to_utf8(path)); }

}  // namespace vantorix
