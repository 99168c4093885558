#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantorix::tools {

// Each command takes the arguments after its name and returns the process exit status.
using Arguments = std::span<const std::string>;

// tree-digest DIR: prints the tree digest of DIR and a line feed.
int tree_digest_command(Arguments arguments);
// hash-file FILE: prints the SHA-256 of FILE and a line feed.
int hash_file_command(Arguments arguments);
// validate-manifest FILE: parses and validates a release manifest by the updater's rules and
// prints the windows-x64 game package it would choose.
int validate_manifest_command(Arguments arguments);
// Writes the ZIP package of a game tree (see release_tooling/write_package.hpp).
inline constexpr std::string_view package_command_usage = "package DIR --out FILE.zip";
int package_command(Arguments arguments);

}  // namespace vantorix::tools
