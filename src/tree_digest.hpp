#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "support/error.hpp"

namespace vantorix {

// The canonical SHA-256 of a directory tree: every regular file's relative path, size and
// bytes and every link's relative path and target, in byte order of the paths. Fails with
// the operating-system error of the first entry that cannot be read. A fifo, socket or
// device in the tree is never opened: it fails the digest with
// "unsupported file type at path \"PATH\"". A stop request ends it before the next entry
// with "tree digest cancelled". Files are read ahead on other threads while this one hashes;
// digest and failures are those of reading the entries one after the other.
Result<std::string> hash_tree(const std::filesystem::path& root, std::stop_token stop = {});

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal characters.
Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace vantorix
