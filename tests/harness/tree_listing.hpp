#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vantorix::testing {

using Tree = std::map<std::string, std::string>;

// Everything below `root`, keyed by relative path with "/" separators: "dir" for a
// directory, "link -> TARGET" for a link, and for a regular file its permission bits in
// octal and its content ("0644 abc"), or its content alone where files carry no
// permission bits. Links are not followed.
Tree list_tree(const std::filesystem::path& root);

// The listing that list_tree gives on this system of the tree described by `expected`
// (written with permission bits): those left out where files carry none.
Tree as_listed(Tree expected);
std::string as_listed(std::string file_description);

}  // namespace vantorix::testing
