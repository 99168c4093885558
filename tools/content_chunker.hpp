#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "support/error.hpp"

namespace vantorix::tools {

// The bounds of content-defined chunks. A cut is never made before `min` bytes nor after
// `max`; the cut test gets easier past `average` (normalised chunking), so that most
// chunks lie near it.
struct ChunkSizes {
  std::uint32_t min = 0;
  std::uint32_t average = 0;
  std::uint32_t max = 0;
};

// 64 <= min < average < max <= `largest_allowed`, and `average` a power of two; else
// "chunk sizes must satisfy 64 <= min < average < max <= {largest_allowed}, with a
// power-of-two average".
Status check_chunk_sizes(const ChunkSizes& sizes, std::uint32_t largest_allowed);

// Where the chunk that starts at the front of `data` ends: a cut point chosen by a gear
// hash of the last 64 bytes, so that the same content gives the same cuts wherever it lies.
// `data` holds at least `sizes.max` bytes unless it is the rest of the file; the result lies
// from 1 to min(data.size(), sizes.max), and is 0 only for empty `data`.
std::size_t find_chunk_end(std::span<const std::byte> data, const ChunkSizes& sizes);

// Cuts a stream into chunks, holding no more than two maximal chunks of it at a time.
class ContentChunker {
 public:
  // Fills as much of the buffer as the stream has left; 0 at its end.
  using Read = std::function<Result<std::size_t>(std::span<std::byte>)>;

  ContentChunker(const ChunkSizes& sizes, Read read);

  // The next chunk, valid until the next call; empty at the end of the stream.
  Result<std::span<const std::byte>> next();

 private:
  ChunkSizes sizes_;
  Read read_;
  std::vector<std::byte> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace vantorix::tools
