/*
 * Wraps zstd contexts so that buffers become single frames and frames are unpacked into buffers of
 * a known size. Each object owns one context and reuses it from call to call, so one object must
 * not serve two calls at once. Decompression first checks the declared size and the frame's
 * extent, then streams into the output, so most mismatches are reported before any content is
 * decoded.
 */
#include "support/zstd_frame.hpp"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <string>

namespace vantorix {
namespace {

// zstd's smallest window; a frame of fewer bytes still declares this much.
constexpr int smallest_window_log = 10;

Error zstd_error(std::size_t code) {
  return Error::message(std::string("zstd frame is damaged: ") + ZSTD_getErrorName(code));
}

}  // namespace

std::size_t zstd_frame_bound(std::size_t size) { return ZSTD_compressBound(size); }

// The deleters are defined here because the header only declares the context types and does not
// include zstd.h.
void ZstdCompressor::Free::operator()(ZSTD_CCtx_s* context) const { ZSTD_freeCCtx(context); }
void ZstdDecompressor::Free::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

Result<ZstdCompressor> ZstdCompressor::create(int level) {
  // The context is owned before anything can fail, so the early returns below free it.
  ZstdCompressor compressor(ZSTD_createCCtx());
  if (!compressor.context_) return fail("zstd compression context is unavailable");
  const std::size_t set = ZSTD_CCtx_setParameter(compressor.context_.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(set)) {
    return fail("zstd compression level " + std::to_string(level) + " is refused: " + ZSTD_getErrorName(set));
  }
  return compressor;
}

Result<std::vector<std::byte>> ZstdCompressor::compress(std::span<const std::byte> bytes) {
  // Room for the worst case, so zstd cannot run out of space; the frame is cut to its written
  // length afterwards.
  std::vector<std::byte> frame(ZSTD_compressBound(bytes.size()));
  // The whole buffer at once records its size in the frame header.
  const std::size_t written = ZSTD_compress2(context_.get(), frame.data(), frame.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(written)) return fail(std::string("zstd compression failed: ") + ZSTD_getErrorName(written));
  frame.resize(written);
  return frame;
}

Result<ZstdDecompressor> ZstdDecompressor::create() {
  ZstdDecompressor decompressor(ZSTD_createDCtx());
  if (!decompressor.context_) return fail("zstd decompression context is unavailable");
  return decompressor;
}

Status ZstdDecompressor::decompress(std::span<const std::byte> frame, std::span<std::byte> output) {
  const std::string expected = std::to_string(output.size());
  const auto more = [&] { return fail("zstd frame holds more than " + expected + " bytes"); };
  const auto fewer = [&] { return fail("zstd frame holds fewer than " + expected + " bytes"); };

  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // A frame with no declared size, or with an unreadable header, passes on: the first is measured
  // by the loop below, the second fails in the next call.
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
    if (declared > output.size()) return more();
    if (declared < output.size()) return fewer();
  }
  // Finds where the frame ends without decoding its content. A truncated frame fails here, and
  // bytes after the end are refused.
  const std::size_t frame_size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  if (ZSTD_isError(frame_size)) return fail(zstd_error(frame_size));
  if (frame_size < frame.size()) {
    return fail("zstd frame is followed by " + std::to_string(frame.size() - frame_size) + " bytes");
  }

  ZSTD_DCtx* context = context_.get();
  // An earlier call that failed may have left the context in the middle of a frame, and its window
  // limit belonged to another output size.
  ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
  // A frame whose window exceeds its whole expected content is refused before it allocates.
  const int window_log = std::max(smallest_window_log, static_cast<int>(std::bit_width(output.size())));
  const std::size_t limited = ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, window_log);
  if (ZSTD_isError(limited)) return fail(zstd_error(limited));

  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  ZSTD_outBuffer out{output.data(), output.size(), 0};
  std::byte spare{};
  for (;;) {
    // Once the output is full, one spare byte tells whether the frame holds more.
    const bool full = out.pos == out.size;
    // Made anew on each turn, so a position above zero means this very call produced a byte beyond
    // the output. An empty output is full from the start and goes this way at once.
    ZSTD_outBuffer overflow{&spare, 1, 0};
    const std::size_t in_before = in.pos;
    const std::size_t out_before = out.pos;
    const std::size_t left = ZSTD_decompressStream(context, full ? &overflow : &out, &in);
    if (ZSTD_isError(left)) return fail(zstd_error(left));
    if (overflow.pos > 0) return more();
    // Zero means that the frame is fully decoded and flushed; other values only hint at how much
    // input to give next.
    if (left == 0) break;
    // Cannot happen to a frame that was found whole above; guards the loop all the same.
    if (in.pos == in_before && out.pos == out_before) return fail("zstd frame ends early");
  }
  // A frame that declared no size can end before the output is full.
  if (out.pos < out.size) return fewer();
  return {};
}

}  // namespace vantorix
