#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantorix::tools {

// Each command takes the arguments after its name and returns the process exit status.
using Arguments = std::span<const std::string>;

int make_manifest_command(Arguments arguments);
// tree-digest DIR: prints the tree digest of DIR and a line feed.
int tree_digest_command(Arguments arguments);
// hash-file FILE: prints the SHA-256 of FILE and a line feed.
int hash_file_command(Arguments arguments);
// keygen --out-private FILE --out-public FILE: a new release key pair; prints the public key.
int keygen_command(Arguments arguments);
// sign --key PRIVATE-KEY-FILE FILE: writes the detached signature FILE.sig.
int sign_command(Arguments arguments);
// verify --public-key HEX[,HEX...] FILE: checks FILE.sig as the updater checks the manifest.
int verify_command(Arguments arguments);
// sign-executable --key PRIVATE-KEY-FILE FILE: appends the publisher signature trailer to an
// executable, replacing one that is there.
int sign_executable_command(Arguments arguments);
// verify-executable --public-key HEX FILE: checks the trailer as the updater checks executables.
int verify_executable_command(Arguments arguments);
// download --size BYTES --sha256 HEX URL FILE: fetches and checks a package as the updater does.
int download_command(Arguments arguments);
// validate-manifest FILE: parses and validates a release manifest by the updater's rules and
// prints the windows-x64 game package it would choose.
int validate_manifest_command(Arguments arguments);
// Writes the ZIP package of a game tree (see write_package.hpp).
inline constexpr std::string_view package_command_usage = "package DIR --out FILE.zip";
int package_command(Arguments arguments);
// Cuts a game tree into a chunk store and writes its chunk index (see chunk_command.cpp).
inline constexpr std::string_view chunk_command_usage =
    "chunk DIR --store STORE --out INDEX [--executable PATH] [--average BYTES] [--min BYTES] [--max BYTES] "
    "[--level N] [--jobs N]";
int chunk_command(Arguments arguments);

}  // namespace vantorix::tools
