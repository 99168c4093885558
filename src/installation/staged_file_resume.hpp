#pragma once

// What the staged tree of an earlier run still holds for a chunk index: the chunks a run
// that was cut short or failed had written, found where the index places them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "package_reading/chunk_index.hpp"
#include "platform/file.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

struct StagedChunks {
  // By file of the index: an earlier run's staged file is there, to be completed in place
  // instead of created.
  std::vector<std::uint8_t> file_present;
  // By chunk reference of the index (its position in `chunks`): the staged file holds the
  // chunk at its offset, verified.
  std::vector<std::uint8_t> chunk_held;
};

// Judges the tree at `root` that an earlier run staged for `index`, never following a link:
// an entry that the index does not name as a file or as a directory on the way to one, or of
// another kind than that, or a file with other names (a hard link to an installed file), is
// removed; then each chunk of the files that stay is read at its offset and hashed, `lanes`
// files at a time. A missing root holds nothing.
Result<StagedChunks> find_staged_chunks(const std::filesystem::path& root, const package_reading::ChunkIndex& index,
                                        std::size_t lanes);

// The chunk's bytes when `file` holds them at `offset`: read in full into `buffer` and hashed
// to its digest.
std::optional<std::span<const std::byte>> read_verified_chunk(platform::File& file, std::uint64_t offset,
                                                              const package_reading::IndexedChunk& chunk,
                                                              std::span<std::byte> buffer);

}  // namespace vantorix::installation
