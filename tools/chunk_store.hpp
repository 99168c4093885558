#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "package_reading/chunk_index.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"
#include "support/zstd_frame.hpp"

namespace vantorix::tools {

// The chunk store's name for a chunk below its root: "HH/HEX", HEX the lower-case SHA-256 of
// the chunk's bytes and HH its first two digits, as a static web server serves it.
std::string chunk_store_name(const package_reading::ChunkDigest& sha256);

// What one lane needs to store chunks; one per thread.
struct ChunkStoreLane {
  ZstdCompressor compressor;
  ZstdDecompressor decompressor;
  std::vector<std::byte> scratch;
};
Result<ChunkStoreLane> make_chunk_store_lane(int level);

struct StoredChunk {
  std::uint32_t compressed_size = 0;
  bool added = false;  // false: the store held it already
};

// Puts the chunk `bytes` of digest `sha256` into the store at `root` unless it is there.
// A chunk file is never replaced: one that exists must decompress to exactly `bytes`
// within `compressed_limit` bytes, else "chunk store holds other bytes as {path}". A new
// one is written under a temporary name in its folder and renamed into place without
// replacing, so that a concurrent writer of the same chunk cannot be overwritten either.
// The new files are not flushed; the caller flushes the store once at the end.
Result<StoredChunk> store_chunk(const platform::Path& root, const package_reading::ChunkDigest& sha256,
                                std::span<const std::byte> bytes, std::uint32_t compressed_limit,
                                ChunkStoreLane& lane);

}  // namespace vantorix::tools
