#pragma once

#include <filesystem>

#include "support/error.hpp"

namespace vantorix::tools {

// Writes `package` as a ZIP archive of the directory `tree`. The archive holds one top-level
// directory named like the tree's own directory (its final component once the path is made
// canonical) and below it every directory and regular file of the tree, depth first with the
// names of each directory in byte order, so the same tree always gives the same bytes.
// Files are Deflate-compressed; Unix modes are 0755 for files with an execute bit, else
// 0644, and 0755 for directories; every timestamp is 1980-01-01 00:00.
//
// Refused, because extraction could not reproduce them: links, entries that are neither
// files nor directories, and names that are not UTF-8 or that extraction would read as
// another path (a backslash, a drive prefix). A package file inside the tree is refused too.
// An existing `package` is replaced only once the new archive is complete.
Status write_package(const std::filesystem::path& tree, const std::filesystem::path& package);

}  // namespace vantorix::tools
