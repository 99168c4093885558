/*
 * Checks that an open directory answers as full paths do: its listing is compared with the
 * metadata of each entry, and its lookups with the path-based functions, failure texts included.
 * Each test builds a scratch tree, opens its root, and reaches the directory under test through
 * open_below. Symbolic links take part only where the system lets the test make them, so expected
 * counts and some checks depend on that.
 */
#include "platform/directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

using Listed = std::map<std::string, std::optional<FileKind>>;

// Collects a listing by name. The map would silently drop a repeated name, so the result of
// emplace is checked in the callback; a failed listing is reported but still returns what was
// gathered.
Listed list_of(const Directory& directory) {
  Listed listed;
  const Status status = directory.list([&](std::string_view name, std::optional<FileKind> kind) {
    EXPECT_TRUE(listed.emplace(std::string(name), kind).second) << "listed twice: " << name;
  });
  EXPECT_TRUE(status.has_value()) << status.error().to_string();
  return listed;
}

// More names than one listing call returns, so the listing goes on from call to call; every
// kind is either the listing's or left to the metadata, and always the metadata's when given.
TEST(Directory, ListsEveryEntryOnceWithTheKindItsMetadataGives) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path() / "tree";
  fs::create_directories(root / "holder" / "sub");
  // Counting from 10000 keeps every number at five digits (10000 to 12999), so all names have the
  // same length.
  for (int i = 0; i < 3000; ++i) {
    write_file(root / "holder" / ("entry-with-a-long-name-of-forty-bytes-" + std::to_string(10000 + i)), "").value();
  }
  if (testing::links_can_be_made()) fs::create_symlink("sub", root / "holder" / "link");

  const Directory top = Directory::open(root).value();
  // Only `holder` lies directly in the root; what is inside it must not show up here.
  EXPECT_EQ(list_of(top).size(), 1u);
  const Result<Directory> holder = top.open_below("holder");
  ASSERT_TRUE(holder.has_value()) << holder.error().to_string();
  EXPECT_EQ(holder->path(), path_below(root, "holder"));
  const Listed listed = list_of(*holder);
  // 3000 files and `sub` make 3001, and the link makes 3002. The exact count also shows that "."
  // and ".." are not reported.
  EXPECT_EQ(listed.size(), testing::links_can_be_made() ? 3002u : 3001u);
  for (const auto& [name, kind] : listed) {
    const FileMetadata metadata = holder->metadata_no_follow(name).value();
    // Two independent lookups, one through the open directory and one by full path, must agree
    // before the listed kind is held against them.
    EXPECT_EQ(metadata.kind, metadata_no_follow(root / "holder" / name).value().kind) << name;
    if (kind.has_value()) {
      EXPECT_EQ(*kind, metadata.kind) << name;
    }
  }
  EXPECT_EQ(listed.count("sub"), 1u);
  // Listing again starts from the first entry.
  EXPECT_EQ(list_of(*holder), listed);
}

TEST(Directory, LooksUpEntriesAsTheirFullPathsWould) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path();
  fs::create_directories(root / "a" / "b");
  write_file(root / "a" / "b" / "file", "contents").value();
  if (testing::links_can_be_made()) fs::create_symlink("../elsewhere", root / "a" / "b" / "link");

  const Directory top = Directory::open(root).value();
  // Both ways of opening a directory must serve the same lookups, so the whole block runs for
  // each.
  for (const Directory::Use use : {Directory::Use::listing, Directory::Use::lookups}) {
    const Result<Directory> below = top.open_below("a/b", use);
    ASSERT_TRUE(below.has_value()) << below.error().to_string();
    EXPECT_EQ(below->metadata_no_follow("file").value().size, 8u);
    Result<File> file = below->open_file_no_follow("file");
    ASSERT_TRUE(file.has_value()) << file.error().to_string();
    // The buffer is larger than the 8 bytes of "contents", so the count shows that the read stops
    // at the end of the file. A failed read counts as 0 and misses the expectation.
    std::string bytes(16, '\0');
    EXPECT_EQ(file->read(std::as_writable_bytes(std::span(bytes))).value_or(0), 8u);
    EXPECT_EQ(testing::failure_text(below->metadata_no_follow("missing")),
              testing::failure_text(metadata_no_follow(root / "a" / "b" / "missing")));
    if (testing::links_can_be_made()) {
      EXPECT_EQ(below->read_link("link").value_or(""), "../elsewhere");
      // The link is refused rather than followed, with the same text as the path-based open gives.
      EXPECT_EQ(testing::failure_text(below->open_file_no_follow("link")),
                testing::failure_text(File::open_read_no_follow(root / "a" / "b" / "link")));
    }
  }
  // A missing last component and one that is a file fail in different ways; each must read as it
  // does for the full path.
  EXPECT_EQ(testing::failure_text(top.open_below("a/missing")), testing::failure_text(Directory::open(root / "a" / "missing")));
  EXPECT_EQ(testing::failure_text(top.open_below("a/b/file")), testing::failure_text(Directory::open(root / "a" / "b" / "file")));
}

}  // namespace
}  // namespace vantorix::platform
