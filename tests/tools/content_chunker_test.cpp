/*
 * Checks a chunker that cuts a byte stream where its content suggests, within a minimum and a
 * maximum size. One helper feeds a byte vector through the reader callback and collects the chunks
 * as strings. The tests compare such lists to show that no byte is lost, that read sizes do not
 * matter and that an edit stays local. The rules for valid size settings are checked separately at
 * the end.
 */
#include "tools/content_chunker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vantorix::tools {
namespace {

constexpr ChunkSizes sizes{.min = 2048, .average = 8192, .max = 32768};

std::vector<std::byte> random_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::byte> bytes(size);
  std::mt19937 random(seed);
  for (std::byte& byte : bytes) byte = static_cast<std::byte>(random());
  return bytes;
}

// The chunks of `data`, read `piece` bytes at a time at most.
std::vector<std::string> chunks_of(const std::vector<std::byte>& data, std::size_t piece = 1u << 20) {
  std::size_t offset = 0;
  // The reader hands out the smallest of the room in the buffer, the piece size and what is left.
  // At the end of the data that is 0, which tells the chunker that the stream is over.
  ContentChunker chunker(sizes, [&](std::span<std::byte> buffer) -> Result<std::size_t> {
    const std::size_t size = std::min({buffer.size(), piece, data.size() - offset});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), size, buffer.begin());
    offset += size;
    return size;
  });
  std::vector<std::string> chunks;
  for (;;) {
    const Result<std::span<const std::byte>> chunk = chunker.next();
    if (!chunk.has_value()) throw std::runtime_error(chunk.error().to_string());
    // An empty chunk marks the end of the stream, so an empty input returns an empty list.
    if (chunk->empty()) return chunks;
    // The chunk is only a view of bytes held elsewhere, so it is copied before next() is called
    // again.
    chunks.emplace_back(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  }
}

// Adds up the bytes an updater holding the old chunks would lack. Chunks are compared by content,
// not position, and a new chunk that occurs twice counts twice.
std::size_t new_bytes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  const std::set<std::string> known(before.begin(), before.end());
  std::size_t total = 0;
  for (const std::string& chunk : after) total += known.contains(chunk) ? 0 : chunk.size();
  return total;
}

TEST(ContentChunker, CutsWithinTheBoundsAndKeepsEveryByte) {
  const std::vector<std::byte> data = random_bytes(4u << 20, 1);
  const std::vector<std::string> chunks = chunks_of(data);
  std::string joined;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(chunks[i].size(), sizes.max);
    // The last chunk may be shorter than the minimum, because the stream simply ends there.
    if (i + 1 < chunks.size()) {
      EXPECT_GE(chunks[i].size(), sizes.min);
    }
    joined += chunks[i];
  }
  EXPECT_EQ(joined, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  // 4 MiB at 8192 bytes each would be 512 chunks. The limits allow from 342 to 731, since a cut by
  // content meets the average only roughly.
  const double average = static_cast<double>(data.size()) / static_cast<double>(chunks.size());
  EXPECT_GT(average, sizes.average * 0.7);
  EXPECT_LT(average, sizes.average * 1.5);
}

TEST(ContentChunker, CutsTheSameHoweverTheStreamIsRead) {
  const std::vector<std::byte> data = random_bytes((1u << 20) + 12345, 2);
  const std::vector<std::string> whole = chunks_of(data);
  // The pieces cover single bytes, a size that divides nothing evenly, exactly the maximum chunk
  // and more than it.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{999}, std::size_t{32768}, std::size_t{40000}}) {
    EXPECT_EQ(chunks_of(data, piece), whole) << piece;
  }
}

TEST(ContentChunker, HandlesStreamsShorterThanOneChunk) {
  // 2048 is the minimum size and 2049 one byte past it; with this seed neither is cut.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2048}, std::size_t{2049}}) {
    const std::vector<std::byte> data = random_bytes(size, 3);
    const std::vector<std::string> chunks = chunks_of(data);
    EXPECT_EQ(chunks.size(), size == 0 ? 0u : 1u) << size;
  }
}

// Content that repeats with no cut point in it is cut at the maximum.
TEST(ContentChunker, CutsFeaturelessContentAtTheMaximum) {
  const std::vector<std::byte> data(100'000, std::byte{0});
  const std::vector<std::string> chunks = chunks_of(data);
  // Three chunks of 32768 bytes make 98,304, which leaves 1,696 bytes for the fourth.
  ASSERT_EQ(chunks.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(chunks[i].size(), sizes.max);
}

TEST(ContentChunker, AnEditChangesOnlyTheChunksAroundIt) {
  const std::vector<std::byte> original = random_bytes(4u << 20, 4);
  const std::vector<std::string> before = chunks_of(original);
  const std::vector<std::byte> inserted_bytes = random_bytes(1000, 5);
  const std::size_t middle = original.size() / 2;

  std::vector<std::byte> inserted = original;
  inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(middle), inserted_bytes.begin(), inserted_bytes.end());
  std::vector<std::byte> removed = original;
  removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(middle), removed.begin() + static_cast<std::ptrdiff_t>(middle) + 5000);
  std::vector<std::byte> changed = original;
  changed[middle] ^= std::byte{1};
  std::vector<std::byte> prefixed = inserted_bytes;
  prefixed.insert(prefixed.end(), original.begin(), original.end());

  // The pairs hold pointers, so the 4 MiB vectors are not copied into the list.
  for (const auto& [what, edited] : {std::pair{"insertion", &inserted}, std::pair{"removal", &removed},
                                     std::pair{"one changed byte", &changed}, std::pair{"prefix", &prefixed}}) {
    // The chunk holding the edit and the next one or two until the cuts meet again.
    EXPECT_LE(new_bytes(before, chunks_of(*edited)), 3 * std::size_t{sizes.max}) << what;
    // An edit that produced no new chunk would mean the comparison sees no difference at all.
    EXPECT_GT(new_bytes(before, chunks_of(*edited)), 0u) << what;
  }
}

TEST(CheckChunkSizes, RequiresOrderedBoundsAndAPowerOfTwoAverage) {
  struct Case {
    ChunkSizes sizes;
    bool valid;
  };
  // The valid cases touch the limits: a minimum of 64, a maximum one above the average and a
  // maximum of exactly 8388608. Each invalid case breaks just one condition.
  for (const Case& c : {
           Case{{64, 128, 129}, true},
           Case{{65536, 262144, 1048576}, true},
           Case{{65536, 262144, 8388608}, true},
           Case{{63, 128, 256}, false},
           Case{{128, 128, 256}, false},
           Case{{64, 256, 256}, false},
           Case{{64, 192, 256}, false},
           Case{{65536, 262144, 8388609}, false},
       }) {
    const Status status = check_chunk_sizes(c.sizes, 8388608);
    EXPECT_EQ(status.has_value(), c.valid) << c.sizes.min << " " << c.sizes.average << " " << c.sizes.max;
    if (!status.has_value()) {
      EXPECT_EQ(status.error().to_string(),
                "chunk sizes must satisfy 64 <= min < average < max <= 8388608, with a power-of-two average");
    }
  }
}

}  // namespace
}  // namespace vantorix::tools
