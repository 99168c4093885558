#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/manifest.hpp"
#include "release_channel/http_get.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "support/zstd_frame.hpp"

namespace vantorix::release_channel {

// The chunk index of a chunked release, fetched whole: at most its size from the manifest,
// and verified against that size and SHA-256 before any caller reads a byte of it.
// Failures: "download chunk index" above the bounded fetch's chain, then
// "downloaded chunk index size does not match manifest" and
// "downloaded chunk index SHA-256 does not match manifest".
Result<std::string> download_chunk_index(const ReleaseClient& client, const Url& url, const ChunkedDelivery& delivery);

// What the index says of one chunk.
struct ExpectedChunk {
  std::string_view sha256_hex;
  std::uint32_t size = 0;
  std::uint32_t compressed_size = 0;
};

// Fetches chunks one after the other with buffers sized once for the largest chunk of a
// release, so that it holds no more than one chunk, compressed and not, at a time, and
// over one connection kept open between them.
class ChunkFetcher {
 public:
  // `largest_size`: the largest uncompressed chunk; `largest_compressed`: the most bytes any
  // chunk may take compressed. Fails when the decompressor cannot be made.
  static Result<ChunkFetcher> create(const ReleaseClient& client, std::uint32_t largest_size,
                                     std::uint32_t largest_compressed);

  // The chunk's bytes, valid until the next fetch: read from the body no further than its
  // compressed size, decompressed no further than its size, and returned only when size and
  // SHA-256 are those of `expected`. Failures sit under "download chunk URL".
  Result<std::span<const std::byte>> fetch(const Url& url, const ExpectedChunk& expected);

 private:
  ChunkFetcher(const ReleaseClient& client, ZstdDecompressor decompressor, std::uint32_t largest_size,
               std::uint32_t largest_compressed);
  Status fetch_verified(const Url& url, const ExpectedChunk& expected);

  const ReleaseClient* client_;
  HttpConnection connection_;
  ZstdDecompressor decompressor_;
  std::vector<std::byte> compressed_;
  std::vector<std::byte> plain_;
};

}  // namespace vantorix::release_channel
