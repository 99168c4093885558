/*
 * Checks the zstd wrappers: frames must round-trip, fill the output exactly and ask for no
 * oversized window. Input comes from sample_bytes; compressed() makes frames with the project's
 * compressor, while frame_without_size() and the window test call zstd directly for frames with
 * other settings. outcome() decompresses a frame into a buffer of a given size and returns "ok" or
 * the error text to compare.
 */
#include "support/zstd_frame.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vantorix {
namespace {

std::vector<std::byte> sample_bytes(std::size_t size, bool compressible) {
  std::vector<std::byte> bytes(size);
  // Seeding with the size makes the bytes the same on every run, so a failure can be repeated.
  std::mt19937 random(static_cast<std::uint32_t>(size));
  for (std::size_t i = 0; i < size; ++i) {
    // The pattern has 11 characters, so the text repeats without a gap; the random branch keeps
    // the low byte of each number.
    bytes[i] = compressible ? static_cast<std::byte>("level data "[i % 11]) : static_cast<std::byte>(random());
  }
  return bytes;
}

std::vector<std::byte> compressed(const std::vector<std::byte>& bytes) {
  return ZstdCompressor::create(3).value().compress(bytes).value();
}

// A frame that does not record its content size, as another compressor may write it: only
// decompressing tells how much it holds.
std::vector<std::byte> frame_without_size(const std::vector<std::byte>& bytes) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::vector<std::byte> frame(ZSTD_compressBound(bytes.size()));
  // The buffer starts at the largest size a frame can need, then shrinks to the bytes written.
  frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), bytes.data(), bytes.size()));
  ZSTD_freeCCtx(context);
  return frame;
}

std::string outcome(const std::vector<std::byte>& frame, std::size_t output_size) {
  std::vector<std::byte> output(output_size);
  // A new decompressor for each call keeps one refused frame from affecting the next case.
  const Status status = ZstdDecompressor::create().value().decompress(frame, output);
  return status.has_value() ? "ok" : status.error().to_string();
}

TEST(ZstdFrame, RoundTripsBuffersOfEverySizeWithOneContextEach) {
  // Both contexts live through all ten rounds, so state left over from one frame would show in the
  // next.
  ZstdCompressor compressor = ZstdCompressor::create(3).value();
  ZstdDecompressor decompressor = ZstdDecompressor::create().value();
  // zstd blocks hold at most 128 KiB, so 200'001 bytes need more than one, and the last size is
  // one byte over 1 MiB.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{200'001},
                                 std::size_t{(1u << 20) + 1}}) {
    for (const bool compressible : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (compressible ? " compressible" : " random"));
      const std::vector<std::byte> bytes = sample_bytes(size, compressible);
      const std::vector<std::byte> frame = compressor.compress(bytes).value();
      EXPECT_LE(frame.size(), zstd_frame_bound(size));
      // Small inputs are left out, as the frame's fixed overhead weighs too much there to promise
      // a tenth of the size.
      if (compressible && size > 1000) {
        EXPECT_LT(frame.size(), size / 10);
      }
      std::vector<std::byte> output(size);
      const Status status = decompressor.decompress(frame, output);
      ASSERT_TRUE(status.has_value()) << status.error().to_string();
      EXPECT_EQ(output, bytes);
    }
  }
}

TEST(ZstdFrame, RefusesFramesThatDoNotFillTheOutputExactly) {
  const std::vector<std::byte> bytes = sample_bytes(5000, true);
  std::vector<std::byte> trailing = compressed(bytes);
  trailing.insert(trailing.end(), {std::byte{0}, std::byte{1}, std::byte{2}});
  std::vector<std::byte> truncated = compressed(bytes);
  truncated.resize(truncated.size() - 4);
  std::vector<std::byte> two_frames = compressed(bytes);
  const std::vector<std::byte> second = compressed(bytes);
  // zstd's own one-call decompression accepts frames set end to end. Here the second one counts as
  // stray bytes, and the message gives its length.
  two_frames.insert(two_frames.end(), second.begin(), second.end());
  const std::vector<std::byte> garbage = sample_bytes(64, false);

  struct Case {
    const char* what;
    std::vector<std::byte> frame;
    std::size_t output_size;
    std::string expected;
  };
  // The 5000 bytes are tried against outputs of 4999, 5000 and 5001. The answers must be the same
  // whether the frame records its size, which can be checked up front, or not.
  const Case cases[] = {
      {"recorded size fits", compressed(bytes), 5000, "ok"},
      {"recorded size above the output", compressed(bytes), 4999, "zstd frame holds more than 4999 bytes"},
      {"recorded size below the output", compressed(bytes), 5001, "zstd frame holds fewer than 5001 bytes"},
      {"unrecorded size fits", frame_without_size(bytes), 5000, "ok"},
      {"unrecorded size above the output", frame_without_size(bytes), 4999, "zstd frame holds more than 4999 bytes"},
      {"unrecorded size below the output", frame_without_size(bytes), 5001, "zstd frame holds fewer than 5001 bytes"},
      {"bytes after the frame", trailing, 5000, "zstd frame is followed by 3 bytes"},
      {"a second frame", two_frames, 5000, "zstd frame is followed by " + std::to_string(second.size()) + " bytes"},
      {"truncated", truncated, 5000, "zstd frame is damaged: Src size is incorrect"},
      {"not a frame", garbage, 64, "zstd frame is damaged: Unknown frame descriptor"},
      {"nothing", {}, 1, "zstd frame is damaged: Src size is incorrect"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.frame, c.output_size), c.expected) << c.what;
}

TEST(ZstdFrame, RefusesAWindowLargerThanTheWholeOutput) {
  // 4 MiB of content behind an 8 MiB window, without a recorded size: a decompressor that
  // trusted the window would allocate it before it saw the content was small.
  const std::vector<std::byte> bytes = sample_bytes(4u << 20, false);
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  // A window log of 27 means 2^27 bytes, 128 MiB, against an output of 4 MiB. zstd's streaming
  // decoder accepts windows up to that size by default, so the refusal depends on a tighter limit,
  // fitted to the output.
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 27);
  std::vector<std::byte> frame(ZSTD_compressBound(bytes.size()));
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  // Fed in two calls, so that the compressor does not learn the size and shrink the window.
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue)));
  ZSTD_inBuffer none{nullptr, 0, 0};
  // Zero means that the end of the frame is written out in full, so out.pos is then its length.
  ASSERT_EQ(ZSTD_compressStream2(context, &out, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  // The output has exactly the right size, which leaves the window as the reason for refusal.
  EXPECT_EQ(outcome(frame, bytes.size()), "zstd frame is damaged: Frame requires too much memory for decoding");
}

}  // namespace
}  // namespace vantorix
