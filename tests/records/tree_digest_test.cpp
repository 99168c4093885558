/*
 * Checks hash_tree and hash_file against real directories built in scratch space. Most tree tests
 * write the files, assemble by hand the byte stream the digest should cover, and compare its
 * SHA-256 with the result of hash_tree. That stream holds one record per file or link, sorted by
 * path: path length, path, a marker F or L, content length, content. A few digests are literal
 * values, so a mistake shared by the helpers and the implementation would still show. Error texts
 * that belong to the system are obtained from the system at run time, not spelled out.
 */
#include "records/tree_digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

// Makes missing parent directories, so tests can name nested files directly. A failed ASSERT
// leaves only this helper: the failure is recorded, but the calling test runs on.
void write(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(platform::create_directories(path.parent_path()).has_value());
  ASSERT_TRUE(platform::write_file(path, bytes).has_value()) << path;
}

// Takes the link first and its target second, the reverse of fs::create_symlink. The target need
// not exist, which lets tests make dangling links.
void symlink(const fs::path& path, const std::string& target) {
  ASSERT_TRUE(platform::create_directories(path.parent_path()).has_value());
  fs::create_symlink(target, path);
}

// Emits the lowest byte first and always eight bytes: 300, which is 0x012C, becomes 2C 01 and six
// zero bytes.
std::string little_endian(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}

// The records of the published stream, built independently of the implementation.
std::string file_record(std::string_view path, std::string_view contents) {
  // Both lengths come before their bytes, so no path or content can be mistaken for the start of
  // another field or record.
  return little_endian(path.size()) + std::string(path) + "F" + little_endian(contents.size()) + std::string(contents);
}
std::string link_record(std::string_view path, std::string_view target) {
  return little_endian(path.size()) + std::string(path) + "L" + little_endian(target.size()) + std::string(target);
}

std::string sha256_of(std::string_view bytes) {
  auto sha = Sha256::create();
  EXPECT_TRUE(sha.has_value());
  sha->update(bytes);
  // The placeholder is no hex digest, so a failed hash cannot match a real one.
  return sha->finish().value_or("<failed>");
}

// For trees that must hash. Two failed digests would return the same placeholder and compare
// equal, but the EXPECT here has failed the test by then.
std::string tree_digest(const fs::path& root) {
  auto digest = hash_tree(root);
  EXPECT_TRUE(digest.has_value()) << digest.error().to_string();
  return digest.value_or("<failed>");
}

// The reverse of tree_digest: an unexpected success fails the test, shows the digest and returns
// an empty text, so error() is never asked of a success.
std::string failure_of(const Result<std::string>& digest) {
  EXPECT_FALSE(digest.has_value()) << "digest " << digest.value_or("");
  return digest.has_value() ? "" : digest.error().to_string();
}

// A deterministic content of any length that differs at every offset modulo 251.
std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  // 251 is prime, so blocks of a power of two in size never line up with the period: the byte at
  // offset 1 MiB is 149, not 0. A block dropped, repeated or swapped therefore changes the
  // content.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

TEST(TreeDigest, WorkedExamples) {
  // The explicit 25 is needed because the literal contains zero bytes, at the first of which a
  // plain C string would end. It is 8 + 5 + 1 + 8 + 3: length, "a.txt", F, length, "abc".
  EXPECT_EQ(file_record("a.txt", "abc"), std::string("\x05\0\0\0\0\0\0\0a.txtF\x03\0\0\0\0\0\0\0abc", 25));

  TempDir root = testing::make_scratch_dir();
  // A tree without entries gives an empty stream, whose digest is that of zero bytes; the HashFile
  // test of an empty file expects the same value.
  EXPECT_EQ(tree_digest(root.path()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  write(root.path() / "a.txt", "abc");
  EXPECT_EQ(tree_digest(root.path()), "6e83cbd1d133d8845080a836b1758177898cdfb41b7cd5fb62b43cce17cee19f");
  // An empty file still adds a record, with content length 0, while "dir" adds none of its own and
  // shows up only in the path.
  write(root.path() / "dir" / "b.txt", "");
  EXPECT_EQ(tree_digest(root.path()), "6ed2de24910d4ae8bd3be14a99a64164a1a1db7ce3ac7cb1c3c55f5a37016893");
}

TEST(TreeDigest, EntriesFollowUnsignedByteOrderOfTheWholePath) {
  TempDir root = testing::make_scratch_dir();
  // Created out of order; "/" compares as 0x2F, and bytes above 0x7F sort last.
  write(root.path() / platform::path_from_utf8("\xC3\xA9"), "6");
  write(root.path() / "a0", "4");
  write(root.path() / "a" / "b", "3");
  write(root.path() / "z", "5");
  write(root.path() / "a.txt", "2");
  write(root.path() / "B", "1");
  // Whole paths are compared, not names level by level: "." is 0x2E, "/" 0x2F and "0" 0x30, so
  // "a.txt" comes before "a/b" and "a0" after it. Sorting each directory by itself would put the
  // contents of "a" ahead of "a.txt". Comparing signed characters would move 0xC3 to the front,
  // and ignoring case would move "B" behind the "a" entries.
  const std::string stream = file_record("B", "1") + file_record("a.txt", "2") + file_record("a/b", "3") +
                             file_record("a0", "4") + file_record("z", "5") + file_record("\xC3\xA9", "6");
  EXPECT_EQ(tree_digest(root.path()), sha256_of(stream));
}

TEST(TreeDigest, LinksAreRecordedByTargetAndNeverFollowed) {
  if (!testing::links_can_be_made()) GTEST_SKIP() << testing::no_links;
  TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path() / "root";
  write(scratch.path() / "outside" / "secret", "not part of the tree");
  write(root / "real" / "x.txt", "x");
  symlink(root / "to_dir", "real");
  symlink(root / "outside_link", "../outside");
  symlink(root / "dangling", "nowhere/file");
  // real/x.txt appears once, under its own directory and not again below to_dir. The dangling link
  // is an ordinary record, since only the text of its target is needed.
  const std::string stream = link_record("dangling", "nowhere/file") + link_record("outside_link", "../outside") +
                             file_record("real/x.txt", "x") + link_record("to_dir", "real");
  EXPECT_EQ(tree_digest(root), sha256_of(stream));

  // A root that is itself a link is listed through it.
  symlink(scratch.path() / "root_link", "root");
  EXPECT_EQ(tree_digest(scratch.path() / "root_link"), sha256_of(stream));
}

TEST(TreeDigest, FilesLargerThanTheReadBufferAreHashedWhole) {
  TempDir root = testing::make_scratch_dir();
  const std::string first = pattern((std::size_t{1} << 20) + 1);
  // Dropping five bytes shifts the pattern, so the two files differ at every offset they share and
  // a block taken from the wrong file would show. The lengths end 1 byte past 1 MiB and 12 bytes
  // past 3 MiB, which leaves a short last piece.
  const std::string second = pattern((std::size_t{3} << 20) + 17).substr(5);
  write(root.path() / "first.bin", first);
  write(root.path() / "second.bin", second);
  EXPECT_EQ(tree_digest(root.path()), sha256_of(file_record("first.bin", first) + file_record("second.bin", second)));
  // hash_file covers the content alone, with no path, marker or length around it.
  EXPECT_EQ(hash_file(root.path() / "second.bin").value_or(""), sha256_of(second));
}

void make_base_tree(const fs::path& root) {
  write(root / "game.exe", "MZ game");
  write(root / "data" / "level1.bin", pattern(3000));
  write(root / "data" / "sub" / "readme.txt", "hello");
}

// Followed, the digest is the same; the files' bytes make the total and are all counted,
// across many files and through files longer than one read.
TEST(TreeDigest, ProgressCountsEveryFileByteOfTheTotal) {
  TempDir root = testing::make_scratch_dir();
  std::uint64_t total = 0;
  for (int file = 0; file < 300; ++file) {
    // The sizes run from 0 to 299 * 37 = 11063 bytes, spread over seven directories.
    const std::string bytes(file * 37, 'b');
    write(root.path() / ("dir" + std::to_string(file % 7)) / ("file" + std::to_string(file)), bytes);
    total += bytes.size();
  }
  const std::string large((std::size_t{3} << 20) + 5, 'L');
  write(root.path() / "large.bin", large);
  total += large.size();
  write(root.path() / "empty", "");
  // Adds nothing to the total: the target's text enters the digest but is not counted as progress.
  if (testing::links_can_be_made()) symlink(root.path() / "link", "a target that counts for nothing");

  ProgressSink progress;
  const Result<std::string> followed = hash_tree(root.path(), {}, &progress);
  ASSERT_TRUE(followed.has_value()) << followed.error().to_string();
  // Hashes the same tree again without a sink, to show that following the progress leaves the
  // digest alone.
  EXPECT_EQ(*followed, tree_digest(root.path()));
  const ProgressSnapshot seen = progress.snapshot();
  EXPECT_EQ(seen.phase, ProgressPhase::verifying);
  EXPECT_EQ(seen.total, total);
  EXPECT_EQ(seen.done, total);
}

// Each case changes a fresh copy of the base tree and compares its digest with that of an
// untouched reference tree.
TEST(TreeDigest, DependsOnPathsAndBytesOnly) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    bool changes_digest;
  };
  // The one-byte case keeps the length at 3000: the last byte of the pattern is 2999 % 251 = 238,
  // and "x" is 120. An added empty file changes the digest where added empty directories do not,
  // because only files and links have records.
  const std::vector<Case> cases = {
      {"empty directories added", [](const fs::path& root) { fs::create_directories(root / "data" / "empty" / "deeper"); }, false},
      {"timestamps changed",
       [](const fs::path& root) {
         const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
         fs::last_write_time(root / "game.exe", past);
         // The C runtime of Windows cannot open a directory to set its time: there only the
         // file's time changes.
         std::error_code directory_time_unsupported;
         fs::last_write_time(root / "data", past, directory_time_unsupported);
       },
       false},
      {"modes changed",
       [](const fs::path& root) {
         fs::permissions(root / "game.exe", fs::perms::owner_all);
         // Read permission has to stay, since the digest still opens the file afterwards.
         fs::permissions(root / "data" / "level1.bin", fs::perms::owner_read);
       },
       false},
      {"file renamed",
       [](const fs::path& root) { fs::rename(root / "data" / "sub" / "readme.txt", root / "data" / "sub" / "readme.md"); },
       true},
      {"file moved to another directory",
       [](const fs::path& root) { fs::rename(root / "data" / "sub" / "readme.txt", root / "data" / "readme.txt"); },
       true},
      {"one byte changed", [](const fs::path& root) { write(root / "data" / "level1.bin", pattern(2999) + "x"); }, true},
      {"file truncated to zero", [](const fs::path& root) { fs::resize_file(root / "game.exe", 0); }, true},
      {"empty file added", [](const fs::path& root) { write(root / "data" / "sub" / "new", ""); }, true},
  };
  TempDir reference = testing::make_scratch_dir();
  make_base_tree(reference.path());
  const std::string base = tree_digest(reference.path());
  for (const Case& c : cases) {
    TempDir root = testing::make_scratch_dir();
    make_base_tree(root.path());
    c.change(root.path());
    if (c.changes_digest) {
      EXPECT_NE(tree_digest(root.path()), base) << c.name;
    } else {
      // The two trees lie in different scratch directories, so equality also shows that the root's
      // own path is not part of the stream.
      EXPECT_EQ(tree_digest(root.path()), base) << c.name;
    }
  }
}

TEST(TreeDigest, InvalidUtf8NamesHashAsTheirReplacementText) {
  if (!testing::names_hold_any_bytes()) GTEST_SKIP() << testing::no_byte_names;
  TempDir lossy = testing::make_scratch_dir();
  // The stray 0xFF and the cut-off sequence 0xC3 each become one U+FFFD, the bytes EF BF BD. The
  // path length in the record counts the replaced text: 10 bytes for the first name, not the 8 on
  // disk.
  write(lossy.path() / platform::path_from_utf8("bad\xFF.txt"), "q");
  write(lossy.path() / platform::path_from_utf8("d\xC3") / "f", "r");
  TempDir replaced = testing::make_scratch_dir();
  write(replaced.path() / platform::path_from_utf8("bad\xEF\xBF\xBD.txt"), "q");
  write(replaced.path() / platform::path_from_utf8("d\xEF\xBF\xBD") / "f", "r");
  EXPECT_EQ(tree_digest(lossy.path()), tree_digest(replaced.path()));
  EXPECT_EQ(tree_digest(lossy.path()),
            sha256_of(file_record("bad\xEF\xBF\xBD.txt", "q") + file_record("d\xEF\xBF\xBD/f", "r")));

  // Two names with one replacement text keep the order of their own bytes.
  TempDir clash = testing::make_scratch_dir();
  // Created in the opposite order to the expected one. Sorting by replacement text would leave
  // these two tied, with nothing to fix their order.
  write(clash.path() / platform::path_from_utf8("\xFF"), "second");
  write(clash.path() / platform::path_from_utf8("\xFE"), "first");
  EXPECT_EQ(tree_digest(clash.path()),
            sha256_of(file_record("\xEF\xBF\xBD", "first") + file_record("\xEF\xBF\xBD", "second")));
}

TEST(TreeDigest, FailsWithTheOperatingSystemError) {
  TempDir scratch = testing::make_scratch_dir();
  write(scratch.path() / "file", "x");
  // Listing the same path directly supplies the expected text, so it holds on whichever system the
  // test runs.
  EXPECT_EQ(failure_of(hash_tree(scratch.path() / "missing")),
            testing::failure_text(platform::list_directory(scratch.path() / "missing")));
  // The system's own text for listing a file as a directory, e.g. "Not a directory".
  EXPECT_EQ(failure_of(hash_tree(scratch.path() / "file")),
            testing::failure_text(platform::list_directory(scratch.path() / "file")));
}

TEST(TreeDigest, RefusesSpecialFilesInsteadOfReadingThem) {
  // Alone in its directory and among files, where the walk takes its kind from the listing.
  for (const int neighbours : {0, 40}) {
    SCOPED_TRACE(neighbours);
    TempDir root = testing::make_scratch_dir();
    write(root.path() / "a.txt", "abc");
    // Opening a pipe for reading normally blocks until a writer appears, so the digest must refuse
    // it by its type; reading it would hang the test.
    const fs::path fifo = root.path() / "sub" / "pipe";
    fs::create_directories(fifo.parent_path());
    for (int i = 0; i < neighbours; ++i) write(root.path() / "sub" / ("file-" + std::to_string(i)), "x");
    if (!testing::make_named_pipe(fifo)) GTEST_SKIP() << testing::no_named_pipes;
    // The message gives the full path of the pipe, not its path within the tree.
    EXPECT_EQ(failure_of(hash_tree(root.path())), "unsupported file type at path \"" + fifo.string() + "\"");
  }
}

TEST(HashFile, DigestsTheBytesOnly) {
  TempDir scratch = testing::make_scratch_dir();
  write(scratch.path() / "empty", "");
  write(scratch.path() / "abc", "abc");
  EXPECT_EQ(hash_file(scratch.path() / "empty").value_or(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The plain SHA-256 of "abc". The tree holding only a.txt with these bytes has a different
  // digest, because there the record's framing is hashed too.
  EXPECT_EQ(hash_file(scratch.path() / "abc").value_or(""),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashFile, FailsWithTheOperatingSystemError) {
  TempDir scratch = testing::make_scratch_dir();
  // The system's own text for reading a directory as a file, e.g. "Is a directory".
  EXPECT_EQ(failure_of(hash_file(scratch.path())), testing::directory_read_text(scratch.path()));
  EXPECT_EQ(failure_of(hash_file(scratch.path() / "missing")), testing::missing_file_text(scratch.path() / "missing"));
}

TEST(TreeDigest, StopRequestEndsTheDigestWithoutAResult) {
  TempDir root = testing::make_scratch_dir();
  ASSERT_TRUE(platform::write_file(root.path() / "a.txt", "abc").has_value());
  std::stop_source stop;
  // A token whose stop has not been requested changes nothing. This run has to come first, because
  // a stop request cannot be withdrawn.
  EXPECT_EQ(hash_tree(root.path(), stop.get_token()).value(),
            "6e83cbd1d133d8845080a836b1758177898cdfb41b7cd5fb62b43cce17cee19f");
  stop.request_stop();
  // The stop is already requested when the call starts, and even a tree of one small file then
  // yields an error and no digest.
  const Result<std::string> cancelled = hash_tree(root.path(), stop.get_token());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().to_string(), "tree digest cancelled");
}

}  // namespace
}  // namespace vantorix
