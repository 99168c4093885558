#pragma once

// The chunk index of the installed release, kept in the state directory beside the receipt:
// the next chunked update reads it to know which chunks the installed files already hold.
// Its name carries the SHA-256 of its bytes, "installed-chunk-index-HEX"; it is written
// through "installed-chunk-index-HEX.tmp-PID".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "package_reading/chunk_index.hpp"
#include "records/tree_digest.hpp"
#include "support/error.hpp"

namespace vantorix::update_check {

inline constexpr std::string_view kept_chunk_index_prefix = "installed-chunk-index-";

std::filesystem::path kept_chunk_index_path(const std::filesystem::path& state_dir, std::string_view index_sha256);

// The name of a kept index: the prefix and 64 lower-case hexadecimal digits.
bool is_kept_chunk_index_name(std::string_view name);
// The name of its temporary file: a kept index's name, ".tmp-" and a process id.
bool is_kept_chunk_index_temporary_name(std::string_view name);

struct KeptChunkIndex {
  std::filesystem::path path;
  package_reading::ChunkIndex index;
  // What the check's digest saw of the installed files, in the order of `index.files` (the
  // digest's order): a file that still has its identity holds the bytes the index gives it.
  // Empty when the check took none.
  TreeFileIdentities file_identities = {};
};

// The index kept at `path` when its bytes still hash to the SHA-256 that its name gives and
// hold a valid index; none otherwise (missing, too large, damaged).
std::optional<package_reading::ChunkIndex> read_kept_chunk_index(const std::filesystem::path& path);

// The tree digest in the header of the kept index at `path`, read without the rest of it or
// any check of its bytes; none when the file is too short to hold one or cannot be read.
std::optional<std::string> kept_chunk_index_tree_digest(const std::filesystem::path& path);

// Whether `state_dir` holds a kept index at all, valid or not.
bool holds_kept_chunk_index(const std::filesystem::path& state_dir);

// A kept index in `state_dir` that describes the tree of digest `tree_sha256`; none when no
// valid one does.
std::optional<KeptChunkIndex> find_kept_chunk_index(const std::filesystem::path& state_dir,
                                                    std::string_view tree_sha256);

// Keeps `bytes`, an index of SHA-256 `index_sha256`, under its name: written whole and
// flushed, then renamed, with the rename flushed too, before this returns.
Status keep_chunk_index(const std::filesystem::path& state_dir, std::string_view index_sha256, std::string_view bytes);

// Removes every kept index in `state_dir` but the one named for `index_sha256` (every one
// when none is named). Kept indexes that stay are harmless, so failures are passed over.
void remove_other_kept_chunk_indexes(const std::filesystem::path& state_dir,
                                     const std::optional<std::string>& index_sha256);

}  // namespace vantorix::update_check
