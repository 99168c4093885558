#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/manifest.hpp"
#include "release_channel/http_session.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "support/zstd_frame.hpp"
#include "system_support/operation_progress.hpp"

namespace vantorix::release_channel {

// The chunk index of a chunked release, fetched whole: at most its size from the manifest,
// and verified against that size and SHA-256 before any caller reads a byte of it.
// Failures: "download chunk index" above the bounded fetch's chain, then
// "downloaded chunk index size does not match manifest" and
// "downloaded chunk index SHA-256 does not match manifest".
Result<std::string> download_chunk_index(const ReleaseClient& client, const Url& url, const ChunkedDelivery& delivery,
                                         ProgressSink* received = nullptr);

// What the index says of one chunk.
struct ExpectedChunk {
  std::string_view sha256_hex;
  std::uint32_t size = 0;
  std::uint32_t compressed_size = 0;
};

// A chunk request that fails on the way (no answer, a reset, a cut body, a busy or failing
// host) is sent again after each of these pauses before the chunk's fetch fails.
inline constexpr std::array<std::chrono::milliseconds, 2> chunk_retry_pauses = {std::chrono::milliseconds(500),
                                                                              std::chrono::milliseconds(2000)};

// Fetches chunks one after the other with buffers sized once for the largest chunk of a
// release, so that it holds no more than one chunk, compressed and not, at a time. Its
// requests go through a session that fetchers on other threads may share, so that their
// requests travel together over the session's connections.
class ChunkFetcher {
 public:
  // `largest_size`: the largest uncompressed chunk; `largest_compressed`: the most bytes any
  // chunk may take compressed. Fails when the decompressor cannot be made.
  static Result<ChunkFetcher> create(const ReleaseClient& client, std::shared_ptr<HttpSession> session,
                                     std::uint32_t largest_size, std::uint32_t largest_compressed);

  // The chunk's bytes, valid until the next fetch: read from the body no further than its
  // compressed size, decompressed no further than its size, and returned only when size and
  // SHA-256 are those of `expected`. Failures sit under "download chunk URL"; one that
  // outlasted every retry reads "download chunk URL: 3 attempts failed: " and the last one.
  Result<std::span<const std::byte>> fetch(const Url& url, const ExpectedChunk& expected);

 private:
  ChunkFetcher(const ReleaseClient& client, std::shared_ptr<HttpSession> session, ZstdDecompressor decompressor,
               std::uint32_t largest_size, std::uint32_t largest_compressed);
  struct ReceiveFailure {
    bool worth_retrying = false;
    Error error;
  };
  std::expected<void, ReceiveFailure> receive(const Url& url, const ExpectedChunk& expected);
  Status receive_retrying(const Url& url, const ExpectedChunk& expected);
  Status verify_frame(const ExpectedChunk& expected);
  bool fits(const ExpectedChunk& expected) const;

  const ReleaseClient* client_;
  std::shared_ptr<HttpSession> session_;
  ZstdDecompressor decompressor_;
  std::vector<std::byte> compressed_;
  std::vector<std::byte> plain_;
};

}  // namespace vantorix::release_channel
