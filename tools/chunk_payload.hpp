#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "content_chunker.hpp"
#include "package_reading/chunk_index.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

// The sizes and zstd level a release is cut with unless told otherwise; chosen by
// `scripts/bench chunks` (see the README): against a 256 KiB average, patches grow by a few
// per cent, for two and a half times fewer chunks to fetch and a smaller index.
inline constexpr ChunkSizes default_chunk_sizes{.min = 256u << 10, .average = 1u << 20, .max = 4u << 20};
inline constexpr int default_chunk_level = 3;

struct ChunkingOptions {
  ChunkSizes sizes;
  int level = 0;           // zstd level of new chunks
  std::string executable;  // the game executable's relative path
  std::size_t lanes = 1;   // threads that hash, compress and store
};

struct ChunkedPayload {
  package_reading::ChunkIndex index;
  std::uint64_t new_chunks = 0;
  std::uint64_t new_compressed_bytes = 0;
};

// Cuts every file of the payload tree into chunks, adds the chunks the store lacks and
// gives the index of the tree. Refuses what the updater would refuse in the index (names
// that are not UTF-8, not in their normal form or not valid on Windows, letter-case twins,
// an executable that is not among the files) and what it could not reproduce: links and
// entries that are neither files nor directories. Memory: two maximal chunks a lane, and
// one record per file and per chunk.
Result<ChunkedPayload> chunk_payload(const platform::Path& payload, const platform::Path& store,
                                     const ChunkingOptions& options);

}  // namespace vantorix::tools
