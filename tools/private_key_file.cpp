#include "private_key_file.hpp"

#include "platform/whole_files.hpp"

namespace vantorix::tools {

Result<std::string> read_private_key(const std::filesystem::path& path) {
  VTX_ASSIGN_OR_RETURN(std::string text, platform::read_file(path));
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace vantorix::tools
