#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vantorix::testing {

// Everything below `root`, keyed by relative path with "/" separators: "dir" for a
// directory, "link -> TARGET" for a link, and for a regular file its permission bits in
// octal and its content ("0644 abc"). Links are not followed.
std::map<std::string, std::string> list_tree(const std::filesystem::path& root);

}  // namespace vantorix::testing
