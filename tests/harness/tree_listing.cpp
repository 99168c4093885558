/*
 * Turns a directory tree into a map of text descriptions that tests can compare whole, and adapts
 * expected maps to systems without permission bits. Both directions ask
 * files_carry_permission_bits, so a listing and its expectation take the same form.
 */
#include "harness/tree_listing.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "harness/system_features.hpp"
#include "platform/paths.hpp"

namespace vantorix::testing {

namespace {

// Expected file descriptions start with octal digits, so a file containing "dir" reads "0644 dir"
// and is not taken for a directory.
bool is_file_description(const std::string& description) {
  return description != "dir" && !description.starts_with("link -> ");
}

}  // namespace

Tree list_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const bool with_bits = files_carry_permission_bits();
  Tree listing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::u8string generic = it->path().lexically_relative(root).generic_u8string();
    const std::string relative(generic.begin(), generic.end());
    // The link's own status is needed, or a link to a directory would be listed as "dir".
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      listing[relative] = "link -> " + platform::path_to_utf8(fs::read_symlink(it->path()));
    } else if (fs::is_directory(status)) {
      listing[relative] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto bits = static_cast<unsigned>(status.permissions() & fs::perms::mask);
      char octal[8];
      std::snprintf(octal, sizeof octal, "%04o", bits);
      listing[relative] = with_bits ? std::string(octal) + " " + content : content;
    }
  }
  return listing;
}

std::string as_listed(std::string file_description) {
  // For "0644 abc" the space is at 4, so five characters go and "abc" stays. Later spaces belong
  // to the content.
  if (!files_carry_permission_bits()) file_description.erase(0, file_description.find(' ') + 1);
  return file_description;
}

Tree as_listed(Tree expected) {
  for (auto& [path, description] : expected) {
    if (is_file_description(description)) description = as_listed(std::move(description));
  }
  return expected;
}

}  // namespace vantorix::testing
