/*
 * Tests two parts of patching a game from chunks: how much an update has to fetch or can reuse,
 * and how the installed game's chunk index is kept in a state directory. The plan cases build
 * their indexes in memory with the two helpers below. The kept-index tests first check file names
 * alone, then take one index through keeping, finding, damage and removal in a scratch directory.
 * Each of those steps relies on the file the step before it left.
 */
#include "update_check/chunk_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"
#include "update_check/kept_chunk_index.hpp"

namespace vantorix::update_check {
namespace {

using package_reading::ChunkIndex;
using package_reading::IndexedChunk;

// Only the first digest byte carries the id, so chunks with different ids differ in their digests,
// which is what the plan tells them apart by.
IndexedChunk chunk(std::uint8_t id, std::uint32_t size, std::uint32_t compressed) {
  IndexedChunk made;
  made.sha256[0] = id;
  made.size = size;
  made.compressed_size = compressed;
  return made;
}

// An index of one file holding these chunks in this order.
ChunkIndex index_of(std::vector<IndexedChunk> chunks) {
  ChunkIndex index;
  index.largest_chunk_size = 1000;
  std::uint64_t size = 0;
  // Adds up uncompressed sizes with repeats included: chunks of 100, 100, 200 and 100 bytes make a
  // file of 500.
  for (const IndexedChunk& c : chunks) size += c.size;
  // Reads the chunk count before the next statement moves the vector away.
  index.files = {{"game.bin", false, size, 0, static_cast<std::uint32_t>(chunks.size())}};
  index.chunks = std::move(chunks);
  return index;
}

TEST(ChunkPlan, EachDistinctChunkIsFetchedOnceOrReusedOnce) {
  const IndexedChunk a = chunk(1, 100, 10), b = chunk(2, 200, 20), c = chunk(3, 300, 30), d = chunk(4, 400, 40);
  struct Case {
    const char* name;
    ChunkIndex wanted;
    std::optional<ChunkIndex> installed;
    // Chunks to fetch, their compressed bytes, and the uncompressed bytes reused. In "part
    // installed", b and d are fetched for 20 + 40 = 60 although d occurs twice, and a gives its
    // 100.
    ChunkTransfer transfer;
  };
  const std::vector<Case> cases = {
      {"nothing installed", index_of({a, b, c}), std::nullopt, {3, 60, 0}},
      {"repeated chunks count once", index_of({a, a, b, a}), std::nullopt, {2, 30, 0}},
      {"all installed", index_of({a, b}), index_of({b, a, c}), {0, 0, 300}},
      {"part installed", index_of({a, d, b, d}), index_of({a, c}), {2, 60, 100}},
      {"repeated and installed", index_of({c, c}), index_of({c}), {0, 0, 300}},
      {"empty tree", index_of({}), index_of({a}), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A null pointer stands for no installed index, which differs from an installed index without
    // chunks.
    EXPECT_EQ(plan_chunk_transfer(c.wanted, c.installed ? &*c.installed : nullptr), c.transfer) << c.name;
  }
}

TEST(KeptChunkIndex, NamesCarryTheIndexDigestAndTemporariesAProcessId) {
  const std::string digest(64, 'c');
  struct Case {
    std::string name;
    bool kept;
    bool temporary;
  };
  const std::vector<Case> cases = {
      {"installed-chunk-index-" + digest, true, false},
      {"installed-chunk-index-" + digest + ".tmp-123", false, true},
      {"installed-chunk-index-" + digest + ".tmp-", false, false},
      {"installed-chunk-index-" + digest + ".tmp-12a", false, false},
      {"installed-chunk-index-" + std::string(64, 'C'), false, false},
      {"installed-chunk-index-" + std::string(63, 'c'), false, false},
      {"installed-chunk-index-" + digest + "0", false, false},
      {"install-receipt.json", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_kept_chunk_index_name(c.name), c.kept) << c.name;
    EXPECT_EQ(is_kept_chunk_index_temporary_name(c.name), c.temporary) << c.name;
  }
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha = Sha256::create().value();
  sha.update(bytes);
  return sha.finish().value();
}

// Only an index whose bytes still hash to its name and whose tree is the installed one serves.
TEST(KeptChunkIndex, FoundOnlyWhenItsBytesAndItsTreeMatch) {
  const TempDir state = testing::make_scratch_dir();
  ChunkIndex index = index_of({chunk(1, 100, 10)});
  index.tree_sha256 = std::string(64, 'e');
  index.executable = "game.bin";
  const std::string bytes = package_reading::write_chunk_index(index);
  // The digest passed here becomes part of the file's name, so it has to be the hash of these same
  // bytes.
  ASSERT_TRUE(keep_chunk_index(state.path(), sha256_hex(bytes), bytes).has_value());

  const std::optional<KeptChunkIndex> found = find_kept_chunk_index(state.path(), index.tree_sha256);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->index, index);
  EXPECT_EQ(found->path, kept_chunk_index_path(state.path(), sha256_hex(bytes)));
  EXPECT_EQ(kept_chunk_index_tree_digest(found->path), index.tree_sha256);
  EXPECT_FALSE(find_kept_chunk_index(state.path(), std::string(64, 'f')).has_value()) << "another tree";

  std::string damaged = bytes;
  // Flips one bit and keeps the length, so only hashing the content can reveal the change.
  damaged.back() ^= 1;
  ASSERT_TRUE(platform::write_file(found->path, damaged).has_value());
  EXPECT_FALSE(find_kept_chunk_index(state.path(), index.tree_sha256).has_value()) << "bytes changed";

  // With no index named to keep, even the damaged file has to go.
  remove_other_kept_chunk_indexes(state.path(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(found->path));
}

}  // namespace
}  // namespace vantorix::update_check
