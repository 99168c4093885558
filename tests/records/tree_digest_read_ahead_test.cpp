// Trees large enough that the digest reads ahead on several threads: the stream, and the
// failure that ends it, must be those of a reading in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "support/sha256.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

std::string little_endian(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}

std::string record(std::string_view path, char marker, std::string_view content) {
  return little_endian(path.size()) + std::string(path) + marker + little_endian(content.size()) + std::string(content);
}

std::string sha256_of(std::string_view bytes) {
  auto sha = Sha256::create();
  EXPECT_TRUE(sha.has_value());
  sha->update(bytes);
  return sha->finish().value_or("<failed>");
}

std::string content_of(std::size_t index, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + index * 13 + i / 4093) & 0xFF);
  return bytes;
}

// 400 entries in 8 directories, created in their sorted order: empty and small files, links
// (files in their place where links cannot be made), and files from just under to well over a read chunk, so that units end mid-chunk and
// chunks end mid-record. Returns the stream the digest is defined over.
std::string make_tree(const fs::path& root) {
  std::string stream;
  for (std::size_t index = 0; index < 400; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "d%zu/f%03zu", index / 50, index);
    const fs::path path = root / name;
    fs::create_directories(path.parent_path());
    if (index % 37 == 5 && testing::links_can_be_made()) {
      const std::string target = "../link-target-" + std::to_string(index);
      fs::create_symlink(target, path);
      stream += record(name, 'L', target);
      continue;
    }
    const std::size_t length = index % 61 == 3 ? (std::size_t{1} << 20) + index
                               : index % 9 == 0 ? 0
                               : index % 50 == 7 ? (std::size_t{256} << 10) - 40 + index
                                                 : index * 29;
    const std::string content = content_of(index, length);
    EXPECT_TRUE(platform::write_file(path, content).has_value());
    stream += record(name, 'F', content);
  }
  return stream;
}

std::string entry_path(const fs::path& root, std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "d%zu/f%03zu", index / 50, index);
  return (root / name).string();
}

// The entry's name alone, unique in the tree: the lookups relative to its directory.
std::string entry_name(std::size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03zu", index);
  return name;
}

class TreeDigestReadAhead : public ::testing::Test {
 protected:
  TempDir scratch = testing::make_scratch_dir();
  // strace matches paths as written, so the tree is named by its canonical path.
  fs::path root = fs::canonical(scratch.path()) / "tree";
  std::string stream = make_tree(root);
};

TEST_F(TreeDigestReadAhead, GivesTheDigestOfTheStreamInOrder) {
  const Result<std::string> digest = hash_tree(root);
  ASSERT_TRUE(digest.has_value()) << digest.error().to_string();
  EXPECT_EQ(*digest, sha256_of(stream));
  for (int round = 0; round < 5; ++round) EXPECT_EQ(hash_tree(root).value_or(""), *digest) << round;
}

// The release tool's tree digest with system calls failing for some paths, injected by
// strace after the walk has listed them: a file's open or read, a link's read-link, or an
// entry's metadata. strace matches a path as the call writes it: the full path where it is
// opened by path, the name where it is looked up in its open directory.
struct InjectedFaults {
  const char* name;
  std::vector<std::size_t> entries;
  std::vector<std::string> injections;  // strace's faults for the system calls on those paths
  const char* expected;
};

TEST_F(TreeDigestReadAhead, AnEntryThatVanishesOrCannotBeReadFailsAtItsPlaceInTheStream) {
  // Entry n lies in unit n / 32; units 1 and 10 go to different readers for any reader
  // count from 2 to 4. Entries 42 and 338 are links, the others files.
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_linux_tools;
  const std::vector<std::string> link_and_open = {"readlink,readlinkat:error=EIO", "openat:error=EACCES"};
  std::vector<std::size_t> every_entry_of_d3;
  for (std::size_t entry = 150; entry < 200; ++entry) every_entry_of_d3.push_back(entry);
  const std::vector<InjectedFaults> cases = {
      {"file vanished before it was opened", {200}, {"openat:error=ENOENT"}, "No such file or directory"},
      {"file unreadable", {120}, {"read:error=EIO"}, "Input/output error"},
      // The walk takes most kinds from the listing; the record's own metadata read fails.
      {"file's metadata unreadable", {230}, {"newfstatat:error=EIO"}, "Input/output error"},
      {"no entry of a directory can be looked up", every_entry_of_d3, {"newfstatat:error=EACCES"}, "Permission denied"},
      {"link unreadable before a later refused file", {42, 330}, link_and_open, "Input/output error"},
      {"file refused before a later unreadable link", {60, 338}, link_and_open, "Permission denied"},
  };
  for (const InjectedFaults& c : cases) {
    std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                          "-e", "trace=openat,read,readlink,readlinkat,newfstatat"};
    for (const std::size_t entry : c.entries) {
      arguments.insert(arguments.end(), {"-P", entry_path(root, entry), "-P", entry_name(entry)});
    }
    for (const std::string& injection : c.injections) arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    arguments.insert(arguments.end(), {VANTORIX_RELEASE_EXECUTABLE, "tree-digest", root.string()});
    const testing::ChildOutcome outcome = testing::run_child("/usr/bin/strace", arguments);
    EXPECT_EQ(outcome.exit_status, 1) << c.name << "\n" << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, "hash tree \"" + root.string() + "\": " + c.expected + "\n") << c.name;
  }
}

}  // namespace
}  // namespace vantorix
