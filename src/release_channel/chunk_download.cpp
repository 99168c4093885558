/*
 * Downloads a release's chunk index and then its chunks, handing bytes on only after their size
 * and SHA-256 match what was expected. The index arrives through one bounded fetch and is checked
 * against the manifest's values. A chunk passes through ChunkFetcher in a fixed order: its sizes
 * are held against the preallocated buffers, its body is received with retries into the compressed
 * buffer, and it is then decompressed into the plain buffer and hashed there. ChunkBody judges the
 * response head and stores the body, and its record of a passing status decides whether a refused
 * request is sent again.
 */
#include "release_channel/chunk_download.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

#include "release_channel/fetch_bounded.hpp"
#include "release_channel/http_response.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace vantorix::release_channel {
namespace {

// Statuses that say the host may answer the same request later.
bool is_passing_status(long status) { return status == 408 || status == 429 || status >= 500; }

Result<std::string> sha256_of(std::span<const std::byte> bytes) {
  VTX_ASSIGN_OR_RETURN(Sha256 sha, Sha256::create());
  sha.update(bytes);
  return sha.finish();
}

// Reads a chunk's body into a buffer one byte longer than the chunk may be, so that an
// over-long body is seen as such without ever growing the buffer.
class ChunkBody final : public ResponseReader {
 public:
  // The buffer must hold at least compressed_size + 1 bytes, which fits() establishes before a
  // request is made. Widening to size_t before adding one keeps the largest 32-bit size from
  // wrapping to zero.
  ChunkBody(std::span<std::byte> buffer, std::uint32_t compressed_size)
      : buffer_(buffer.first(std::size_t{compressed_size} + 1)), compressed_size_(compressed_size) {}

  Status on_head(const ResponseHead& head) override {
    if (is_rejected_status(head.status)) {
      // Recorded before failing, because receive() reads it afterwards to choose between a retry
      // and giving up: 503 is tried again, 404 is not.
      refused_for_now_ = is_passing_status(head.status);
      return fail(status_error(head.status).context("server rejected chunk request"));
    }
    // A response without a length passes here; receive() compares the bytes that really came.
    if (head.content_length.has_value() && *head.content_length != compressed_size_) {
      return fail("server chunk size does not match index");
    }
    return {};
  }

  Result<bool> on_body(std::string_view bytes) override {
    const std::size_t taken = std::min(bytes.size(), buffer_.size() - received_);
    std::memcpy(buffer_.data() + received_, bytes.data(), taken);
    received_ += taken;
    // For a compressed size of 100 the buffer holds 101 bytes: after byte 100 reading goes on, and
    // byte 101 fills the buffer and ends it.
    return received_ < buffer_.size();
  }

  std::size_t received() const { return received_; }
  bool refused_for_now() const { return refused_for_now_; }

 private:
  std::span<std::byte> buffer_;
  bool refused_for_now_ = false;
  std::uint32_t compressed_size_;
  std::size_t received_ = 0;
};

}  // namespace

Result<std::string> download_chunk_index(const ReleaseClient& client, const Url& url, const ChunkedDelivery& delivery,
                                         ProgressSink* received) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::string bytes,
                               fetch_bounded(client, url, delivery.index_size, ExpectedBody::any, received),
                               "download chunk index");
  // The fetch only caps the size, so a body that is too short is caught here.
  if (bytes.size() != delivery.index_size) return fail("downloaded chunk index size does not match manifest");
  VTX_ASSIGN_OR_RETURN(const std::string digest, sha256_of(std::as_bytes(std::span(bytes.data(), bytes.size()))));
  if (digest != delivery.index_sha256) return fail("downloaded chunk index SHA-256 does not match manifest");
  return bytes;
}

Result<ChunkFetcher> ChunkFetcher::create(const ReleaseClient& client, std::shared_ptr<HttpSession> session,
                                          std::uint32_t largest_size, std::uint32_t largest_compressed) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(ZstdDecompressor decompressor, ZstdDecompressor::create(), "prepare chunk decompression");
  return ChunkFetcher(client, std::move(session), std::move(decompressor), largest_size, largest_compressed);
}

// The compressed buffer has one byte more than the largest chunk, the spare byte ChunkBody needs
// to notice an over-long body.
ChunkFetcher::ChunkFetcher(const ReleaseClient& client, std::shared_ptr<HttpSession> session,
                           ZstdDecompressor decompressor, std::uint32_t largest_size, std::uint32_t largest_compressed)
    : client_(&client),
      session_(std::move(session)),
      decompressor_(std::move(decompressor)),
      compressed_(std::size_t{largest_compressed} + 1),
      plain_(largest_size) {}

Result<std::span<const std::byte>> ChunkFetcher::fetch(const Url& url, const ExpectedChunk& expected) {
  const auto verified = [&]() -> Status {
    // Must come first: the steps after it cut spans of the expected sizes from the buffers without
    // checking them.
    if (!fits(expected)) return fail("chunk is larger than the index allows");
    VTX_TRY(receive_retrying(url, expected));
    return verify_frame(expected);
  };
  VTX_TRY_CONTEXT(verified(), "download chunk " + url.text());
  return std::span<const std::byte>(plain_).first(expected.size);
}

bool ChunkFetcher::fits(const ExpectedChunk& expected) const {
  // Strictly less, because of the spare byte: a largest compressed size of 100 gives a buffer of
  // 101, so 100 fits and 101 does not.
  return expected.compressed_size < compressed_.size() && expected.size <= plain_.size();
}

Status ChunkFetcher::receive_retrying(const Url& url, const ExpectedChunk& expected) {
  for (std::size_t attempt = 0;; ++attempt) {
    std::expected<void, ReceiveFailure> received = receive(url, expected);
    if (received.has_value()) return {};
    ReceiveFailure failure = std::move(received).error();
    // Ends at once and without an attempt count, even when earlier attempts failed in a way worth
    // retrying.
    if (!failure.worth_retrying) return fail(std::move(failure.error));
    // With two pauses, attempts 0 and 1 sleep 500 ms and 2000 ms, and a failure of attempt 2 stops
    // here as "3 attempts failed". The test also keeps the index below within the array.
    if (attempt == chunk_retry_pauses.size()) {
      return fail(std::move(failure.error).context(std::to_string(attempt + 1) + " attempts failed"));
    }
    std::this_thread::sleep_for(chunk_retry_pauses[attempt]);
  }
}

std::expected<void, ChunkFetcher::ReceiveFailure> ChunkFetcher::receive(const Url& url, const ExpectedChunk& expected) {
  // Each attempt gets a fresh body that writes from the start of the buffer, so nothing of a
  // cut-off attempt is kept.
  ChunkBody body(compressed_, expected.compressed_size);
  if (auto done = session_->get(client_->limits(), url, body); !done.has_value()) {
    GetFailure failure = std::move(done).error();
    switch (failure.stage) {
      case GetFailure::Stage::reader:
        // Only a passing status is worth another try; a declared length that differs from the
        // index leaves the flag false and is final.
        return std::unexpected(ReceiveFailure{body.refused_for_now(), std::move(failure.error)});
      case GetFailure::Stage::request:
        return std::unexpected(ReceiveFailure{true, std::move(failure.error).context("send HTTPS request")});
      case GetFailure::Stage::body:
        return std::unexpected(ReceiveFailure{true, std::move(failure.error).context("read response")});
    }
  }
  // A body cut short may come whole the next time; one longer than the index says will not.
  if (body.received() != expected.compressed_size) {
    return std::unexpected(ReceiveFailure{body.received() < expected.compressed_size,
                                          Error::message("downloaded chunk size does not match index")});
  }
  return {};
}

// Runs after the retries are over, so a chunk that arrives with the right length but wrong
// contents fails the fetch without being requested again. The hash covers the decompressed bytes,
// not the compressed ones.
Status ChunkFetcher::verify_frame(const ExpectedChunk& expected) {
  const std::span<std::byte> plain = std::span(plain_).first(expected.size);
  VTX_TRY_CONTEXT(decompressor_.decompress(std::span(compressed_).first(expected.compressed_size), plain),
                  "decompress chunk");
  VTX_ASSIGN_OR_RETURN(const std::string digest, sha256_of(plain));
  if (digest != expected.sha256_hex) return fail("downloaded chunk SHA-256 does not match index");
  return {};
}

}  // namespace vantorix::release_channel
