#pragma once

#include <span>
#include <string>

namespace vantorix::tools {

// Each command takes the arguments after its name and returns the process exit status.
using Arguments = std::span<const std::string>;

// tree-digest DIR: prints the tree digest of DIR and a line feed.
int tree_digest_command(Arguments arguments);
// hash-file FILE: prints the SHA-256 of FILE and a line feed.
int hash_file_command(Arguments arguments);

}  // namespace vantorix::tools
