#pragma once

// A chunked installation stages its tree in one directory beside the game directory,
// ".NAME.staged-chunks", that outlives a run which is cut short or fails: the files written
// so far stay there for the next run of the same chunk index, which keeps every chunk they
// still hold and writes only the others. The directory holds "index-sha256", the SHA-256 of
// the index the tree is assembled for (written first), and "assembled", the tree. Nothing in
// it is trusted: each chunk is verified again before it is kept.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/locations.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// ".NAME.staged-chunks" beside the game directory.
Result<std::filesystem::path> chunked_staging_path(const std::filesystem::path& install_dir);

// The SHA-256 of the index that the staging directory at `staging` was made for; none when it
// is not a directory (a link is not followed) or its note of the index is missing or damaged.
std::optional<std::string> staged_index_sha256(const std::filesystem::path& staging);

// The staging directory of `install_dir` for the index of `index_sha256`, made when missing:
// one made for another index, or damaged, is removed first. What it holds is left to the
// assembly to judge.
Result<std::filesystem::path> prepare_chunked_staging(const std::filesystem::path& install_dir,
                                                      std::string_view index_sha256);

// Removes the staging directory of `install_dir` with everything in it: once a receipt
// describes the installed tree, nothing staged is of use. A failure leaves it to the recovery.
void remove_chunked_staging(const std::filesystem::path& install_dir);

// Whether the recovery removes the staging directory at `staging`: when it is damaged, or
// was made for the index of the tree the receipt of `locations` describes (a run cut after
// its commit); else it stays for the next run to resume from.
bool chunked_staging_is_spent(const std::filesystem::path& staging, const Locations& locations);

}  // namespace vantorix::installation
