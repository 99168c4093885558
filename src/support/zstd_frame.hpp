#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "support/error.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace vantorix {

// The most bytes a zstd frame of `size` bytes of content can take.
std::size_t zstd_frame_bound(std::size_t size);

// Compresses buffers into single zstd frames that record their content size. Keeps one
// compression context for all the buffers it is given; one per thread.
class ZstdCompressor {
 public:
  // `level` is a zstd compression level (1 to 19 are the usual ones).
  static Result<ZstdCompressor> create(int level);

  // One frame holding `bytes`.
  Result<std::vector<std::byte>> compress(std::span<const std::byte> bytes);

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* context) const;
  };
  explicit ZstdCompressor(ZSTD_CCtx_s* context) : context_(context) {}
  std::unique_ptr<ZSTD_CCtx_s, Free> context_;
};

// Decompresses one zstd frame into a buffer of exactly the size it must fill, holding no
// more than that buffer and a window no larger than it: a frame cannot make it allocate more.
class ZstdDecompressor {
 public:
  static Result<ZstdDecompressor> create();

  // Fills `output` with the frame's content. Fails with "zstd frame holds more than {n}
  // bytes" or "zstd frame holds fewer than {n} bytes" ({n}: the size of `output`),
  // "zstd frame is followed by {n} bytes", or "zstd frame is damaged: {zstd's message}".
  Status decompress(std::span<const std::byte> frame, std::span<std::byte> output);

 private:
  struct Free {
    void operator()(ZSTD_DCtx_s* context) const;
  };
  explicit ZstdDecompressor(ZSTD_DCtx_s* context) : context_(context) {}
  std::unique_ptr<ZSTD_DCtx_s, Free> context_;
};

}  // namespace vantorix
