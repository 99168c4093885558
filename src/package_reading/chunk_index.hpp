#pragma once

// The chunk index of a chunked release: every regular file of the payload tree, each cut into
// chunks that the chunk store serves by the SHA-256 of their uncompressed bytes.
//
// The file is binary, compact and canonical: one tree has exactly one index for given chunk
// boundaries. Integers are unsigned and little-endian; digests are 32 raw bytes.
//
//   header  8   magic "VTXINDEX"
//           4   format version, 1
//           4   largest chunk size the release was cut with (1 to max_chunk_size bytes)
//           32  tree digest of the payload tree
//           8   number of files
//           8   number of chunk references over all files
//           2   length of the game executable's relative path, then its bytes
//   files, in strictly ascending byte order of their paths:
//           2   length of the relative path (components joined by "/"), then its bytes
//           1   flags: bit 0 executable; every other bit zero
//           8   size in bytes
//           4   number of chunks, then for each chunk in file order:
//               32 SHA-256 of its uncompressed bytes
//               4  uncompressed size (1 to the header's largest chunk size)
//               4  compressed size (1 to max_compressed_chunk_size(largest chunk size))
//   nothing after the last file.
//
// A file's chunk sizes add up to its size; an empty file has no chunks. The game
// executable is one of the files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/manifest.hpp"
#include "support/error.hpp"

namespace vantorix::package_reading {

inline constexpr std::string_view chunk_index_magic = "VTXINDEX";
inline constexpr std::uint32_t chunk_index_version = 1;
// What the updater ever holds of one chunk, compressed or not.
inline constexpr std::uint32_t max_chunk_size = 8u << 20;
// The largest index file the updater reads (the manifest's rules hold the value).
using vantorix::max_chunk_index_size;

using ChunkDigest = std::array<std::uint8_t, 32>;

struct IndexedChunk {
  ChunkDigest sha256{};
  std::uint32_t size = 0;
  std::uint32_t compressed_size = 0;
  bool operator==(const IndexedChunk&) const = default;
};

struct IndexedFile {
  std::string path;
  bool executable = false;
  std::uint64_t size = 0;
  // This file's chunks are chunks[first_chunk, first_chunk + chunk_count) of the index.
  std::uint64_t first_chunk = 0;
  std::uint32_t chunk_count = 0;
  bool operator==(const IndexedFile&) const = default;
};

struct ChunkIndex {
  std::uint32_t largest_chunk_size = 0;
  std::string tree_sha256;  // canonical lower-case hex
  std::string executable;   // relative path of the game executable
  std::vector<IndexedFile> files;
  std::vector<IndexedChunk> chunks;
  bool operator==(const ChunkIndex&) const = default;
};

// The most bytes one chunk of `largest_chunk_size` may take compressed.
std::uint32_t max_compressed_chunk_size(std::uint32_t largest_chunk_size);

// Reads and validates an index: every rule of the format above, and every path under the
// rules the updater applies to package entry names (safe, already normal, no Windows-reserved
// name, no letter-case twin). The first failure, naming the file or the byte offset.
Result<ChunkIndex> read_chunk_index(std::span<const std::byte> bytes);

// The canonical bytes of a valid index.
std::string write_chunk_index(const ChunkIndex& index);

}  // namespace vantorix::package_reading
