/*
 * Runs the release tool's chunk command on a small game tree and checks the chunk store, the index
 * and the printed report it leaves. The fixture builds the same tree for each test from fixed
 * seeds, runs the command through one helper and reads the results back from disk. Tests that run
 * the command twice share one store, so they can see what a later run adds or refuses. Refusals
 * are checked by exit status and error text, and for a bad tree or store also by the absence of a
 * new index.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "package_reading/chunk_index.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/zstd_frame.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;
using package_reading::ChunkIndex;
using testing::run_release_tool;

// The C++ standard fixes this generator's sequence for a given seed, so each run sees the same
// bytes. Each character takes the low 8 bits of one 32-bit value.
std::string random_text(std::size_t size, std::uint32_t seed) {
  std::string text(size, '\0');
  std::mt19937 random(seed);
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet. A
// failed write returns from this helper only; the calling test goes on with the failure recorded.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(platform::write_file(path, bytes).has_value()) << path;
}

std::string sha256_of(std::string_view bytes) {
  Sha256 sha256 = Sha256::create().value();
  sha256.update(bytes);
  return sha256.finish().value();
}

// The "key value" lines the command prints.
std::map<std::string, std::string> report(const std::string& out) {
  std::map<std::string, std::string> values;
  // Words are paired in turn by white space, so this holds only while no printed value contains a
  // space.
  std::istringstream lines(out);
  std::string key;
  std::string value;
  while (lines >> key >> value) values[key] = value;
  return values;
}

// Tree, store and index files are siblings in one scratch directory, so nothing the command writes
// lands in the tree it reads.
class ChunkCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree mixes random data that does not compress, an empty file and text that does. With
    // chunks of at most 16384 bytes, the 100,000 bytes of level data need at least seven.
    write(game_ / "bin" / "game.exe", "MZ" + random_text(40'000, 1));
    write(game_ / "data" / "level.pak", random_text(100'000, 2));
    write(game_ / "data" / "empty.txt", "");
    std::string text;
    for (int line = 0; line < 5000; ++line) text += "line " + std::to_string(line) + " of the story\n";
    write(game_ / "story.txt", text);
  }

  testing::ToolOutcome chunk(const std::string& index_name, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"chunk", game_.string(), "--store", store_.string(), "--out",
                                          (scratch_.path() / index_name).string(), "--executable", "bin/game.exe",
                                          "--average", "4096"};
    // Extra options come last, so a case can repeat one such as --average and have its own value
    // count instead of 4096.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run_release_tool(scratch_.path(), arguments);
  }

  ChunkIndex read_index(const std::string& index_name) {
    const std::string bytes = platform::read_file(scratch_.path() / index_name).value();
    Result<ChunkIndex> index = package_reading::read_chunk_index(std::as_bytes(std::span(bytes)));
    // A fatal assertion cannot be used in a function that returns a value, so an exception carries
    // the error text to the test.
    if (!index.has_value()) throw std::runtime_error(index.error().to_string());
    return std::move(index).value();
  }

  // Every stored chunk file, by name below the store.
  std::map<std::string, std::string> stored_chunks() {
    std::map<std::string, std::string> files;
    // The iterator throws when the store directory is missing. Names get forward slashes on every
    // system, which is the form the tests build from a digest.
    for (const auto& entry : fs::recursive_directory_iterator(store_)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), store_).generic_string()] = platform::read_file(entry.path()).value();
      }
    }
    return files;
  }

  // Declared first because the two paths below are built from it, and members are initialised in
  // order of declaration.
  TempDir scratch_ = testing::make_scratch_dir();
  fs::path game_ = scratch_.path() / "Game";
  fs::path store_ = scratch_.path() / "store";
};

TEST_F(ChunkCommand, StoresEveryChunkOnceAndIndexesTheTree) {
  const testing::ToolOutcome outcome = chunk("release-1.vtxindex");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const ChunkIndex index = read_index("release-1.vtxindex");
  const std::string index_bytes = platform::read_file(scratch_.path() / "release-1.vtxindex").value();
  const std::map<std::string, std::string> printed = report(outcome.out);
  EXPECT_EQ(printed.at("index_size"), std::to_string(index_bytes.size()));
  EXPECT_EQ(printed.at("index_sha256"), sha256_of(index_bytes));
  EXPECT_EQ(printed.at("tree_sha256"), hash_tree(game_).value());
  EXPECT_EQ(index.tree_sha256, hash_tree(game_).value());
  EXPECT_EQ(printed.at("chunks"), std::to_string(index.chunks.size()));
  EXPECT_EQ(index.executable, "bin/game.exe");
  // No --max is given, so this is the command's default for an average of 4096: four times as
  // much.
  EXPECT_EQ(index.largest_chunk_size, 16384u);

  std::vector<std::string> paths;
  for (const auto& file : index.files) paths.push_back(file.path);
  // The order is fixed by path, which lets the checks below take the executable at position 0 and
  // the story at position 3.
  EXPECT_EQ(paths, (std::vector<std::string>{"bin/game.exe", "data/empty.txt", "data/level.pak", "story.txt"}));
  if (testing::files_carry_permission_bits()) {
    // Only the permission changes, not the contents, so this second run needs no chunk that the
    // first has not stored.
    fs::permissions(game_ / "bin" / "game.exe", fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(chunk("executable.vtxindex").status, 0);
    EXPECT_TRUE(read_index("executable.vtxindex").files[0].executable);
    EXPECT_FALSE(read_index("executable.vtxindex").files[3].executable);
  }

  // Each file is its chunks in order; each chunk is one zstd frame under its own digest.
  const std::map<std::string, std::string> stored = stored_chunks();
  ZstdDecompressor decompressor = ZstdDecompressor::create().value();
  std::size_t distinct = 0;
  for (const auto& file : index.files) {
    std::string rebuilt;
    // A file names a run of entries in the chunk list that all files share. An empty file has a
    // count of zero and rebuilds to nothing.
    for (std::uint64_t c = file.first_chunk; c < file.first_chunk + file.chunk_count; ++c) {
      const auto& chunk = index.chunks[c];
      const std::string hex = hex_lower(std::as_bytes(std::span(chunk.sha256)));
      // The folder is the first two hex digits of the digest and the file name is the whole
      // digest, so one starting with "ab" lies in "ab/".
      const auto found = stored.find(hex.substr(0, 2) + "/" + hex);
      ASSERT_NE(found, stored.end()) << hex;
      EXPECT_EQ(found->second.size(), chunk.compressed_size);
      // The index records the size before compression, so the output buffer can be made exactly
      // right in advance.
      std::string bytes(chunk.size, '\0');
      ASSERT_TRUE(decompressor
                      .decompress(std::as_bytes(std::span(found->second)), std::as_writable_bytes(std::span(bytes)))
                      .has_value());
      EXPECT_EQ(sha256_of(bytes), hex);
      rebuilt += bytes;
    }
    EXPECT_EQ(rebuilt, platform::read_file(game_ / fs::path(file.path)).value()) << file.path;
    // Adds up every reference to a chunk, repeats included. Equal chunks share one stored file, so
    // the store may hold fewer files than this sum but not more.
    distinct += file.chunk_count;
  }
  // The printed count is from the first run, yet it still matches the store after the permission
  // check, because that run added nothing.
  EXPECT_EQ(stored.size(), std::stoul(printed.at("new_chunks")));
  EXPECT_LE(stored.size(), distinct);
  // The text compresses; the random level data does not grow beyond its bound.
  EXPECT_LT(std::stoul(printed.at("new_chunk_bytes")), 40'000u + 100'000u + 5000u * 20u);
}

TEST_F(ChunkCommand, ANewReleaseAddsOnlyItsNewChunksAndLeavesTheOthersAlone) {
  ASSERT_EQ(chunk("release-1.vtxindex").status, 0);
  const std::map<std::string, std::string> before = stored_chunks();

  // The same tree again: nothing new, the same index bytes.
  const testing::ToolOutcome again = chunk("again.vtxindex");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(report(again.out).at("new_chunks"), "0");
  EXPECT_EQ(platform::read_file(scratch_.path() / "again.vtxindex").value(),
            platform::read_file(scratch_.path() / "release-1.vtxindex").value());

  // 1,000 bytes inserted into the middle of the level data.
  std::string level = platform::read_file(game_ / "data" / "level.pak").value();
  // Cuts follow the content, so after the insertion they fall back into step with the old ones and
  // only chunks around byte 50,000 change. Pieces of fixed size would all shift from there on.
  level.insert(50'000, random_text(1000, 3));
  write(game_ / "data" / "level.pak", level);
  const testing::ToolOutcome patched = chunk("release-2.vtxindex");
  ASSERT_EQ(patched.status, 0) << patched.err;
  const std::map<std::string, std::string> after = stored_chunks();
  const std::size_t added = std::stoul(report(patched.out).at("new_chunks"));
  EXPECT_GE(added, 1u);
  EXPECT_LE(added, 4u);
  EXPECT_EQ(after.size(), before.size() + added);
  // at() throws for a name that has gone, so this catches a removed chunk as well as a rewritten
  // one.
  for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
}

// The executable only has to be among the files; it may be empty.
TEST_F(ChunkCommand, IndexesATreeOfEmptyFilesWithoutChunks) {
  fs::remove_all(game_);
  write(game_ / "bin" / "game.exe", "");
  write(game_ / "empty.txt", "");
  const testing::ToolOutcome outcome = chunk("empty.vtxindex");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const ChunkIndex index = read_index("empty.vtxindex");
  EXPECT_EQ(index.files.size(), 2u);
  EXPECT_TRUE(index.chunks.empty());
  EXPECT_EQ(index.tree_sha256, hash_tree(game_).value());
  // Listing a missing directory throws, so this also needs the command to create the store when it
  // has no chunk to put there.
  EXPECT_TRUE(stored_chunks().empty());
}

TEST_F(ChunkCommand, RefusesAStoreThatHoldsOtherBytesUnderAChunkName) {
  ASSERT_EQ(chunk("release-1.vtxindex").status, 0);
  const std::map<std::string, std::string> stored = stored_chunks();
  const std::string victim = stored.begin()->first;
  // One byte longer than the real chunk, so the stored file differs from it in size as well as in
  // content.
  const std::string tampered = stored.begin()->second + "x";
  write(store_ / fs::path(victim), tampered);

  // The tree has not changed, so this run arrives at the same chunk names and meets the altered
  // file.
  const testing::ToolOutcome outcome = chunk("release-2.vtxindex");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("chunk store holds other bytes as " + (store_ / fs::path(victim)).make_preferred().string()),
            std::string::npos)
      << outcome.err;
  // The command reports the conflict but neither repairs nor replaces the file.
  EXPECT_EQ(platform::read_file(store_ / fs::path(victim)).value(), tampered);
  EXPECT_FALSE(fs::exists(scratch_.path() / "release-2.vtxindex"));
}

TEST_F(ChunkCommand, RefusesTreesTheUpdaterWouldRefuse) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas below cannot capture anything and get the tree as
    // their argument.
    void (*make)(const fs::path& game);
    std::string message;  // found in the error output
    // Holds the reason why this system cannot produce the case, or nothing when the case can run.
    std::optional<std::string> unavailable;
  };
  const auto unless = [](bool available, const char* reason) {
    return available ? std::nullopt : std::optional<std::string>(reason);
  };
  // Finds out by trial: where "A" opens the file written as "a", the system ignores letter case.
  // The probe lies outside the game tree, so it is not chunked.
  const bool case_sensitive = [&] {
    write(scratch_.path() / "probe" / "a", "");
    return !fs::exists(scratch_.path() / "probe" / "A");
  }();
  const std::vector<Case> cases = {
      {"link", [](const fs::path& game) { fs::create_symlink("game.exe", game / "bin" / "link"); },
       "payload holds a link: ", unless(testing::links_can_be_made(), testing::no_links)},
      {"named pipe", [](const fs::path& game) { testing::make_named_pipe(game / "pipe"); },
       "payload holds something that is neither a file nor a directory: ",
       unless(testing::make_named_pipe(scratch_.path() / "probe-pipe"), testing::no_named_pipes)},
      {"letter-case twins", [](const fs::path& game) { write(game / "Story.txt", "x"); },
       "chunk index paths differ only in letter case: Story.txt and story.txt",
       unless(case_sensitive, "names that differ only in letter case name one file on this system")},
      {"device name", [](const fs::path& game) { write(game / "data" / "aux.txt", ""); },
       "chunk index path is not valid on Windows: data/aux.txt",
       unless(!fs::path("a:b").has_root_name(), "Windows opens the device AUX instead")},
      {"short-name form", [](const fs::path& game) { write(game / "PROGRA~1" / "a", ""); },
       "chunk index path is not valid on Windows: PROGRA~1/a", std::nullopt},
      {"name that is not UTF-8", [](const fs::path& game) { write(game / "bad\xff.txt", ""); },
       "payload file name is not valid UTF-8: ", unless(testing::names_hold_any_bytes(), testing::no_byte_names)},
      {"executable missing", [](const fs::path& game) { fs::remove(game / "bin" / "game.exe"); },
       "chunk index game executable is not one of its files: bin/game.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unavailable.has_value()) {
      std::cout << "case skipped: " << c.what << ": " << *c.unavailable << "\n";
      continue;
    }
    // Each case spoils the tree, so it is built again from nothing. The store goes too, or the
    // check for its absence below would see what an earlier case left.
    fs::remove_all(game_);
    fs::remove_all(store_);
    SetUp();
    c.make(game_);
    const testing::ToolOutcome outcome = chunk("refused.vtxindex");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(scratch_.path() / "refused.vtxindex"));
    EXPECT_FALSE(fs::exists(store_)) << "nothing is stored for a refused tree";
  }
}

TEST_F(ChunkCommand, RefusesUnusableOptions) {
  struct Case {
    std::vector<std::string> more;
    std::string message;
  };
  // The size limits are checked on the values taken together: 3000 is no power of two, and
  // 16777216 is twice the highest maximum.
  const Case cases[] = {
      {{"--average", "3000"}, "chunk sizes must satisfy 64 <= min < average < max <= 8388608, with a power-of-two average"},
      {{"--max", "16777216"}, "chunk sizes must satisfy 64 <= min < average < max <= 8388608, with a power-of-two average"},
      {{"--level", "0"}, "--level needs a zstd level from 1 to 19"},
      {{"--jobs", "0"}, "--jobs needs at least 1"},
      {{"--jobs", "x"}, "--jobs needs a whole number"},
      {{"--colour"}, "--colour requires a value"},
  };
  for (const Case& c : cases) {
    const testing::ToolOutcome outcome = chunk("index", c.more);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.status, 0);
  }
}

}  // namespace
}  // namespace vantorix
