/*
 * Turns a directory tree into a sorted map of plain strings, so that tests can compare whole trees
 * with one equality.
 */
#include "support/tree_listing.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace vantorix::testing {

std::map<std::string, std::string> list_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> listing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // Asks about the entry itself: status() would follow a link and report its target, and the
    // link branch would never be taken.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      listing[relative] = "link -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      listing[relative] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto bits = static_cast<unsigned>(status.permissions() & fs::perms::mask);
      // The mask is 07777, so four digits and the closing NUL fit.
      char octal[8];
      std::snprintf(octal, sizeof octal, "%04o", bits);
      listing[relative] = std::string(octal) + " " + content;
    }
  }
  return listing;
}

}  // namespace vantorix::testing
