#include "platform/directory.hpp"

namespace vantorix::platform {

Path path_below(const Path& directory, std::string_view relative) {
  // The spelling of the walk's full paths: the directory's text, "/", the names below it.
  std::string text = path_to_utf8(directory);
  text.reserve(text.size() + 1 + relative.size());
  text += '/';
  text += relative;
  return path_from_utf8(text);
}

}  // namespace vantorix::platform
