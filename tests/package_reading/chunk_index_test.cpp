/*
 * Tests the binary chunk index by writing one with write_chunk_index and reading it back with
 * read_chunk_index. A small valid index is the starting point throughout. The refusal tests either
 * change its fields before writing, which reaches the rules on sizes, paths and order, or change
 * the written bytes, which reaches the rules on header, counts and length. Each refusal is
 * compared by its exact message, so the byte positions in the messages tie the tests to the layout
 * and to the lengths of the sample paths.
 */
#include "package_reading/chunk_index.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantorix::package_reading {
namespace {

// Byte offsets of the header's fields.
constexpr std::size_t version_offset = 8;
constexpr std::size_t file_count_offset = 48;
constexpr std::size_t chunk_count_offset = 56;

// The digest is the tag repeated, not the hash of any data. It only has to tell the chunks apart
// when indexes are compared.
IndexedChunk chunk(std::uint8_t tag, std::uint32_t size, std::uint32_t compressed_size) {
  IndexedChunk chunk{.sha256 = {}, .size = size, .compressed_size = compressed_size};
  chunk.sha256.fill(tag);
  return chunk;
}

// Three files: one cut into two chunks, an empty one, one of a single chunk.
ChunkIndex valid_index() {
  ChunkIndex index;
  index.largest_chunk_size = 1024;
  index.tree_sha256 = std::string(32, 'a') + std::string(32, '7');
  index.executable = "bin/game.exe";
  index.files = {
      {.path = "bin/game.exe", .executable = true, .size = 1500, .first_chunk = 0, .chunk_count = 2},
      {.path = "data/empty.pak", .executable = false, .size = 0, .first_chunk = 2, .chunk_count = 0},
      {.path = "docs/readme-for-players.txt", .executable = false, .size = 10, .first_chunk = 2, .chunk_count = 1},
  };
  // The chunks lie in file order and add up to the file sizes: 1024 + 476 = 1500 for the first
  // file and 10 for the last. The last chunk is larger compressed than plain, 19 bytes against 10,
  // which is allowed.
  index.chunks = {chunk(1, 1024, 900), chunk(2, 476, 400), chunk(3, 10, 19)};
  return index;
}

// Gives the files new paths, one of them the executable's.
void rename(ChunkIndex& index, const std::vector<std::string>& paths, const std::string& executable = "bin/game.exe") {
  // There must be no more paths than files. Sizes and chunks stay with their position, so only the
  // names can cause a refusal.
  for (std::size_t i = 0; i < paths.size(); ++i) index.files[i].path = paths[i];
  index.executable = executable;
}

// The span only views the text, so the string must outlive every use of it.
std::span<const std::byte> as_bytes(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

// Turns success and failure alike into text, so that a table row needs just one expected string.
std::string outcome(const std::string& bytes) {
  const Result<ChunkIndex> index = read_chunk_index(as_bytes(bytes));
  return index.has_value() ? "ok" : index.error().to_string();
}

// Overwrites width bytes in place, lowest byte first, as the format stores its numbers: the value
// 2 in four bytes becomes 02 00 00 00. The range must lie inside the string.
void put(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(ChunkIndex, RoundTripsCanonically) {
  const ChunkIndex index = valid_index();
  const std::string bytes = write_chunk_index(index);
  EXPECT_EQ(bytes.substr(0, 12), std::string("VTXINDEX\x01\0\0\0", 12));
  const Result<ChunkIndex> read = read_chunk_index(as_bytes(bytes));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, index);
  // Writing the index that was read must give the same bytes again, not merely an equal index.
  EXPECT_EQ(write_chunk_index(*read), bytes);
}

TEST(ChunkIndex, RefusesIndexesThatBreakTheFormat) {
  struct Case {
    const char* what;
    std::function<void(ChunkIndex&)> change;
    std::string expected;
  };
  // The positions in the messages follow from the layout. The first file's record starts at byte
  // 78 with a two-byte path length and the 12 bytes of its path, then the flags at 92 and twelve
  // bytes of size and chunk count, which puts its first chunk at 105. A chunk takes 40 bytes, so
  // the second is at 145.
  const Case cases[] = {
      {"largest chunk size zero", [](ChunkIndex& i) { i.largest_chunk_size = 0; },
       "chunk index largest chunk size 0 is outside 1 to 8388608"},
      {"largest chunk size above the maximum", [](ChunkIndex& i) { i.largest_chunk_size = max_chunk_size + 1; },
       "chunk index largest chunk size 8388609 is outside 1 to 8388608"},
      {"chunk above the largest size",
       [](ChunkIndex& i) {
         // The file size grows along with the chunk, 1025 + 476 = 1501, so that the sum still
         // holds and only the chunk limit is broken.
         i.chunks[0].size = 1025;
         i.files[0].size = 1501;
       },
       "chunk index chunk at byte 105 has 1025 bytes, outside 1 to 1024"},
      {"empty chunk",
       [](ChunkIndex& i) {
         i.chunks[2].size = 0;
         i.files[2].size = 0;
       },
       "chunk index chunk at byte 256 has 0 bytes, outside 1 to 1024"},
      {"compressed size above the bound", [](ChunkIndex& i) { i.chunks[1].compressed_size = 1024 + 128; },
       "chunk index chunk at byte 145 has 1152 compressed bytes, outside 1 to " +
           std::to_string(max_compressed_chunk_size(1024))},
      {"compressed size zero", [](ChunkIndex& i) { i.chunks[1].compressed_size = 0; },
       "chunk index chunk at byte 145 has 0 compressed bytes, outside 1 to " +
           std::to_string(max_compressed_chunk_size(1024))},
      {"chunks short of the file size", [](ChunkIndex& i) { i.files[0].size = 1501; },
       "chunk index chunks of bin/game.exe add up to 1500 bytes, not its 1501"},
      {"empty file with a chunk",
       [](ChunkIndex& i) {
         // The last file's first chunk moves from 2 to 3 to make room for the inserted one, so the
         // empty file's size is the only thing that disagrees.
         i.files[1].chunk_count = 1;
         i.files[2].first_chunk = 3;
         i.chunks.insert(i.chunks.begin() + 2, chunk(4, 5, 5));
       },
       "chunk index chunks of data/empty.pak add up to 5 bytes, not its 0"},
      {"executable not among the files", [](ChunkIndex& i) { i.executable = "bin/Game.exe"; },
       "chunk index game executable is not one of its files: bin/Game.exe"},
      {"no executable", [](ChunkIndex& i) { i.executable = ""; },
       "chunk index game executable is not one of its files: "},
      {"paths out of order", [](ChunkIndex& i) { std::swap(i.files[1].path, i.files[2].path); },
       "chunk index paths are out of order: docs/readme-for-players.txt before data/empty.pak"},
      {"a path twice", [](ChunkIndex& i) { i.files[1].path = "bin/game.exe"; },
       "chunk index lists a path twice: bin/game.exe"},
      {"a file that is also a directory", [](ChunkIndex& i) { rename(i, {"bin", "bin-data", "bin/readme.txt"}, "bin"); },
       "chunk index path is both a file and a directory: bin"},
      {"letter-case twin files", [](ChunkIndex& i) { rename(i, {"bin/game.exe", "data/EMPTY.pak", "data/empty.pak"}); },
       "chunk index paths differ only in letter case: data/EMPTY.pak and data/empty.pak"},
      {"letter-case twin directories", [](ChunkIndex& i) { rename(i, {"bin/Data/a", "bin/data/b", "bin/game.exe"}); },
       "chunk index paths differ only in letter case: bin/Data and bin/data"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh valid index. The writer encodes a broken index as it stands,
    // and the refusal comes from the reader.
    ChunkIndex index = valid_index();
    c.change(index);
    EXPECT_EQ(outcome(write_chunk_index(index)), c.expected) << c.what;
  }
}

// Paths are refused, not normalised. Parent steps, doubled separators, backslashes, drive prefixes
// and NUL bytes fail as not normal; device names, trailing dots, colons inside a name, short names
// such as "PROGRA~1" and control characters fail as invalid on Windows.
TEST(ChunkIndex, RefusesPathsTheUpdaterWouldNotCreateAsWritten) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"bin/./game.exe", "chunk index path is not a normal relative path: bin/./game.exe"},
      {"bin//game.exe", "chunk index path is not a normal relative path: bin//game.exe"},
      {"bin\\game.exe", "chunk index path is not a normal relative path: bin\\game.exe"},
      {"/bin/game.exe", "chunk index path is not a normal relative path: /bin/game.exe"},
      {"bin/../game.exe", "chunk index path is not a normal relative path: bin/../game.exe"},
      {"../game.exe", "chunk index path is not a normal relative path: ../game.exe"},
      {"bin/game.exe/", "chunk index path is not a normal relative path: bin/game.exe/"},
      {"C:game.exe", "chunk index path is not a normal relative path: C:game.exe"},
      {std::string("bin/g\0.exe", 10), "chunk index path is not a normal relative path: " + std::string("bin/g\0.exe", 10)},
      {"bin/CON", "chunk index path is not valid on Windows: bin/CON"},
      {"bin/game.exe.", "chunk index path is not valid on Windows: bin/game.exe."},
      {"bin/game.exe:stream", "chunk index path is not valid on Windows: bin/game.exe:stream"},
      {"PROGRA~1/game.exe", "chunk index path is not valid on Windows: PROGRA~1/game.exe"},
      {"bin/a\x01.exe", "chunk index path is not valid on Windows: bin/a\x01.exe"},
      {"bin/\xff.exe", "chunk index path is not UTF-8 at byte 75"},
      {"", "chunk index path is empty at byte 66"},
  };
  for (const Case& c : cases) {
    ChunkIndex index = valid_index();
    // The executable gets the same path, so it still names a file of the index. Its length also
    // moves the first record, which starts at byte 66 plus that length: 75 for the nine bytes of
    // "bin/\xff.exe", and 66 for the empty path.
    index.files[0].path = index.executable = c.path;
    EXPECT_EQ(outcome(write_chunk_index(index)), c.expected) << c.path;
  }
}

TEST(ChunkIndex, RefusesHostileBytes) {
  const std::string valid = write_chunk_index(valid_index());
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    std::string expected;
  };
  // The counts are checked against the bytes present before the records are read. Nine files need
  // at least 135 bytes even with empty paths, and three chunks need 120: each fits in 218, but the
  // sum of 255 does not.
  const Case cases[] = {
      {"another magic", [](std::string& b) { b[0] = 'W'; }, "chunk index does not begin with VTXINDEX"},
      {"a later version", [](std::string& b) { put(b, version_offset, 2, 4); },
       "chunk index version 2 is not supported"},
      {"unknown flag bits", [](std::string& b) { b[92] = 3; },
       "chunk index flags of bin/game.exe have unknown bits set"},
      {"a byte after the last file", [](std::string& b) { b += '\0'; },
       "chunk index has 1 bytes after its last file at byte " + std::to_string(valid.size())},
      {"cut inside a chunk", [](std::string& b) { b.pop_back(); },
       "chunk index ends inside the field at byte " + std::to_string(valid.size() - 4)},
      {"cut inside the header", [](std::string& b) { b.resize(20); }, "chunk index ends inside the field at byte 16"},
      {"nothing", [](std::string& b) { b.clear(); }, "chunk index ends inside the field at byte 0"},
      {"a huge file count", [](std::string& b) { put(b, file_count_offset, std::uint64_t{1} << 60, 8); },
       "chunk index counts 1152921504606846976 files and 3 chunks, more than its 218 bytes after the header can "
       "hold"},
      {"a huge chunk count", [](std::string& b) { put(b, chunk_count_offset, ~std::uint64_t{0}, 8); },
       "chunk index counts 3 files and 18446744073709551615 chunks, more than its 218 bytes after the header can "
       "hold"},
      {"counts that only together exceed the bytes", [](std::string& b) { put(b, file_count_offset, 9, 8); },
       "chunk index counts 9 files and 3 chunks, more than its 218 bytes after the header can hold"},
      {"fewer chunks counted than listed", [](std::string& b) { put(b, chunk_count_offset, 2, 8); },
       "chunk index lists more chunks than its header counts, at docs/readme-for-players.txt"},
      {"more chunks counted than listed", [](std::string& b) { put(b, chunk_count_offset, 4, 8); },
       "chunk index lists fewer chunks than its header counts"},
      {"fewer files and chunks counted than listed",
       [](std::string& b) {
         // With two files and two chunks counted, reading ends cleanly after the empty file at
         // byte 214. The third file's 42 bytes and its 40-byte chunk are the 82 left over.
         put(b, file_count_offset, 2, 8);
         put(b, chunk_count_offset, 2, 8);
       },
       "chunk index has 82 bytes after its last file at byte 214"},
  };
  for (const Case& c : cases) {
    std::string bytes = valid;
    c.change(bytes);
    EXPECT_EQ(outcome(bytes), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vantorix::package_reading
