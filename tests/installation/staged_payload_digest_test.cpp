// The payload digest taken while the package is extracted must be, byte for byte, the tree
// digest of the finished staged payload, and extraction must fail exactly as without it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "harness/test_system.hpp"
#include "harness/zip_builder.hpp"
#include "installation/extract_package.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;

std::string outcome_text(const Result<std::string>& digest) {
  return digest.has_value() ? *digest : "failed: " + digest.error().to_string();
}

std::string pseudo_random(std::size_t length, std::uint32_t seed) {
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  return bytes;
}

// 300 files in 6 directories, written in an order far from the path order, so that the
// readers wait for late entries; `rewritten`: a tenth of them written again under another
// spelling of the name with other content, which must not be read before that last writer.
ZipBuilder shuffled_package(bool rewritten = true) {
  ZipBuilder archive;
  archive.file("Game/vantorix.exe", "MZ", 0755);
  for (std::size_t step = 0; step < 300; ++step) {
    const std::size_t index = (step * 97) % 300;
    const std::string name = "Game/d" + std::to_string(index % 6) + "/f" + std::to_string(index);
    archive.file(name, pseudo_random(index * 37 % 5000, static_cast<std::uint32_t>(index)));
  }
  for (std::size_t index = 0; rewritten && index < 300; index += 10) {
    archive.file("Game/d" + std::to_string(index % 6) + "/./f" + std::to_string(index), "rewritten " + std::to_string(index));
  }
  return archive;
}

// More entries than a package of a few directories has: `count` small files; given
// `faulty`, that one declares a wrong size and one further on has a wrong checksum.
ZipBuilder package_of_many_entries(std::size_t count, std::optional<std::size_t> faulty = std::nullopt) {
  ZipBuilder archive;
  archive.file("Game/vantorix.exe", "MZ", 0755);
  for (std::size_t index = 0; index < count; ++index) {
    archive.file("Game/p" + std::to_string(index % 50) + "/asset-" + std::to_string(index), std::to_string(index)).stored();
    if (faulty.has_value() && index == *faulty) archive.declared_size(1);
    if (faulty.has_value() && index == *faulty + count / 3) archive.corrupt_crc();
  }
  return archive;
}

// The hasher may still be reading the file: where an open file's name stays until it is
// closed, the removal is retried until the name is gone.
void remove_once_closed(const fs::path& path) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (platform::remove_all(path).has_value() && !fs::exists(path)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "could not remove " << path;
}

class StagedPayloadDigest : public ::testing::Test {
 protected:
  Result<StagedPayload> extract(const ZipBuilder& archive, const fs::path& staging) {
    EXPECT_TRUE(platform::create_directory(staging).has_value());
    archive.write(staging / "package.zip");
    return extract_package_hashing_payload(staging / "package.zip", staging);
  }

  TempDir scratch_ = testing::make_scratch_dir();
};

TEST_F(StagedPayloadDigest, IsTheDigestOfTheFinishedTree) {
  struct Case {
    const char* what;
    ZipBuilder archive;
  };
  const std::vector<Case> cases = {
      {"files below implicit parent directories",
       ZipBuilder().file("Game/vantorix.exe", "MZ").file("Game/a/b/c/deep.txt", "deep").file("Game/z.txt", "z")},
      {"directory entries and empty directories",
       ZipBuilder()
           .directory("Game/")
           .directory("Game/empty/")
           .directory("Game/data/")
           .file("Game/data/x", "x")
           .directory("Game/data/nested/empty/")},
      {"later entries replace earlier files",
       ZipBuilder()
           .file("Game/a.txt", "the first, longer content")
           .file("Game/b.txt", "b")
           .file("Game/sub/../a.txt", "second")
           .file("Game\\b.txt", "")},
      {"entries in reverse path order",
       ZipBuilder().file("Game/z/z", "zz").file("Game/y", "y").file("Game/b/a", "ba").file("Game/a", "a")},
      {"mac metadata beside the payload",
       ZipBuilder()
           .directory("__MACOSX/")
           .file("__MACOSX/Game/._a", "resource fork")
           .file("Game/a", "a")
           .file("__MACOSX/._Game", "more")},
      {"modes and link entries, written as files", ZipBuilder()
                                                       .file("Game/run.sh", "#!/bin/sh", 0755)
                                                       .file("Game/secret", "s", 0600)
                                                       .symlink("Game/link", "../outside/target")},
      {"names that are normalised", ZipBuilder()
                                        .file("Game\\win\\path.txt", "backslashes")
                                        .file("./Game/./dot.txt", "dot")
                                        .file("/Game/rooted.txt", "rooted")
                                        .file("Game/x/../parent.txt", "parent")},
      {"empty files and files across the read chunks",
       ZipBuilder()
           .file("Game/empty", "")
           .zeros("Game/zeros.bin", (600 << 10) + 1)
           .file("Game/random.bin", pseudo_random((300 << 10) - 1, 7))
           .stored()
           .file("Game/tail", "t")},
      {"many entries out of order", shuffled_package(false)},
      {"many entries out of order, some written twice", shuffled_package()},
      {"tens of thousands of entries", package_of_many_entries(24'000)},
  };
  int staging_number = 0;
  for (const Case& c : cases) {
    auto payload = extract(c.archive, scratch_.path() / std::to_string(++staging_number));
    ASSERT_TRUE(payload.has_value()) << c.what << ": " << payload.error().to_string();
    const Result<std::string> digest = payload->digest->finish(payload->directory);
    EXPECT_TRUE(payload->digest->taken_while_written()) << c.what;
    EXPECT_EQ(outcome_text(digest), outcome_text(hash_tree(payload->directory))) << c.what;
  }
}

// What the walk of the finished tree finds decides: a tree that no longer is the one the
// entries made is hashed afresh, with the plain digest's result or failure.
TEST_F(StagedPayloadDigest, ATreeChangedAfterExtractionIsHashedAfresh) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& payload)> change;
  };
  std::vector<Case> cases = {
      {"a file added", [](const fs::path& payload) { ASSERT_TRUE(platform::write_file(payload / "new", "n").has_value()); }},
      {"a file added in a new directory",
       [](const fs::path& payload) {
         ASSERT_TRUE(platform::create_directories(payload / "b/new").has_value());
         ASSERT_TRUE(platform::write_file(payload / "b/new/file", "n").has_value());
       }},
      {"a file removed", [](const fs::path& payload) { remove_once_closed(payload / "a" / "one"); }},
      {"a file replaced by a directory of files",
       [](const fs::path& payload) {
         remove_once_closed(payload / "a" / "one");
         ASSERT_TRUE(platform::create_directories(payload / "a/one").has_value());
         ASSERT_TRUE(platform::write_file(payload / "a/one/inner", "i").has_value());
       }},
  };
  if (testing::make_named_pipe(scratch_.path() / "probe-pipe")) {
    cases.push_back({"a named pipe added", [](const fs::path& payload) {
                       ASSERT_TRUE(testing::make_named_pipe(payload / "pipe"));
                     }});
  }
  int staging_number = 0;
  for (const Case& c : cases) {
    auto payload = extract(ZipBuilder().file("Game/a/one", "1").file("Game/a/two", "2").file("Game/vantorix.exe", "MZ"),
                           scratch_.path() / std::to_string(++staging_number));
    ASSERT_TRUE(payload.has_value()) << c.what << ": " << payload.error().to_string();
    c.change(payload->directory);
    const Result<std::string> digest = payload->digest->finish(payload->directory);
    EXPECT_FALSE(payload->digest->taken_while_written()) << c.what;
    EXPECT_EQ(outcome_text(digest), outcome_text(hash_tree(payload->directory))) << c.what;
  }
}

// Failing entries end the extraction while readers wait for later entries; the failure is
// the one extraction gives without the digest.
TEST_F(StagedPayloadDigest, ExtractionFailsExactlyAsWithoutIt) {
  struct Case {
    const char* what;
    ZipBuilder archive;
    const char* first_failure = nullptr;  // the failure of the first faulty entry, where several are
  };
  const std::vector<Case> cases = {
      {"checksum of the last entry", shuffled_package().file("Game/d0/late", "late").corrupt_crc()},
      {"checksum of the first entry", ZipBuilder().file("Game/a", "a").corrupt_crc().file("Game/b", "b")},
      {"a path through an earlier file", shuffled_package().file("Game/d1/f1/below", "b")},
      {"a second payload directory", shuffled_package().file("Other/file", "o")},
      {"a file beside the payload", ZipBuilder().file("Game/a", "a").file("readme.txt", "r")},
      {"faults among tens of thousands of entries", package_of_many_entries(24'000, 12'000),
       "ZIP entry data does not match its declared size"},
  };
  int staging_number = 0;
  for (const Case& c : cases) {
    const fs::path plain = scratch_.path() / ("plain-" + std::to_string(++staging_number));
    ASSERT_TRUE(platform::create_directory(plain).has_value());
    c.archive.write(plain / "package.zip");
    const Result<fs::path> without = extract_package(plain / "package.zip", plain);
    ASSERT_FALSE(without.has_value()) << c.what;

    const fs::path hashing = scratch_.path() / ("hashing-" + std::to_string(staging_number));
    ASSERT_TRUE(platform::create_directory(hashing).has_value());
    fs::copy_file(plain / "package.zip", hashing / "package.zip");
    auto with = extract_package_hashing_payload(hashing / "package.zip", hashing);
    ASSERT_FALSE(with.has_value()) << c.what;
    EXPECT_EQ(with.error().to_string(), without.error().to_string()) << c.what;
    if (c.first_failure != nullptr) {
      EXPECT_EQ(with.error().to_string(), c.first_failure) << c.what;
    }
  }
}

}  // namespace
}  // namespace vantorix::installation
