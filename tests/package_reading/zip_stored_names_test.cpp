/*
 * Covers the scan that reads entry names straight from a ZIP's central directory. The caller
 * passes the number of entries it expects; the scan refuses a different count or two
 * byte-identical names, and otherwise reports the index of the first name that holds a NUL. Names
 * are compared by digest and then by their bytes, and a test can pass its own digest function to
 * force collisions. Archives that the writer itself would refuse are made by adding a harmless
 * name and replacing it with stored_name.
 */
#include "package_reading/zip_stored_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "harness/zip_builder.hpp"
#include "platform/file.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::package_reading {
namespace {

class ScanStoredNames : public ::testing::Test {
 protected:
  // Passes file errors on as its own result, so a test sees one failure whether opening, sizing or
  // scanning went wrong. The archive stays at path_ for tests that look at its bytes afterwards.
  Result<StoredNames> scan(const testing::ZipBuilder& archive, std::uint64_t expected_entries) {
    archive.write(path_);
    auto file = platform::File::open_read(path_);
    if (!file.has_value()) return fail(file.error());
    auto size = file->size();
    if (!size.has_value()) return fail(size.error());
    return scan_stored_names(*file, *size, expected_entries);
  }

  TempDir scratch_ = testing::make_scratch_dir();
  std::filesystem::path path_ = scratch_.path() / "archive.zip";
};

TEST_F(ScanStoredNames, FindsTheFirstNameHoldingNul) {
  // Entries 1 and 2 both hold a NUL and the lower index is wanted. The explicit lengths matter: a
  // string built from the bare literal would end at its NUL.
  const auto found =
      scan(testing::ZipBuilder().file("a", "").file(std::string("b\0c", 3), "").file(std::string("\0", 1), ""), 3);
  ASSERT_TRUE(found.has_value()) << found.error().to_string();
  EXPECT_EQ(found->first_with_nul, 1u);

  const auto clean = scan(testing::ZipBuilder().file("a", "").file("b c", ""), 2);
  ASSERT_TRUE(clean.has_value()) << clean.error().to_string();
  EXPECT_EQ(clean->first_with_nul, std::nullopt);
}

TEST_F(ScanStoredNames, ReadsTheZip64CentralDirectoryOfManyEntries) {
  // More entries than the classic end record can count make libzip write ZIP64 records.
  constexpr std::uint64_t entries = 70000;
  testing::ZipBuilder archive;
  // Writes 69,999 entries, leaving the last index, 69,999, for the name with the NUL. A scan that
  // stopped early or cut the count to 16 bits would not reach it.
  for (std::uint64_t i = 0; i + 1 < entries; ++i) archive.file("Game/" + std::to_string(i), "").stored();
  archive.file(std::string("Game/last\0", 10), "").stored();
  const auto found = scan(archive, entries);
  ASSERT_TRUE(found.has_value()) << found.error().to_string();
  EXPECT_EQ(found->first_with_nul, entries - 1);

  const auto bytes = platform::read_file(path_);
  ASSERT_TRUE(bytes.has_value());
  // Proves that the archive really has ZIP64 records: the 20-byte locator lies directly before the
  // 22-byte end record.
  EXPECT_EQ(bytes->substr(bytes->size() - 22 - 20, 4), "PK\x06\x07") << "no ZIP64 end locator";
}

TEST_F(ScanStoredNames, RefusesWhatTheReaderWouldLetPass) {
  struct Case {
    const char* what;
    testing::ZipBuilder archive;
    std::uint64_t expected_entries;
    const char* message;
  };
  // The repeated names are kept apart by another entry, so comparing neighbours in archive order
  // would not find them. In the last case both names hold a NUL, and the duplicate is reported as
  // an error rather than an index being returned.
  const std::vector<Case> cases = {
      {"another entry count than the reader's", testing::ZipBuilder().file("a", "").file("b", ""), 3,
       "Zip archive inconsistent"},
      {"the same stored name twice, apart",
       testing::ZipBuilder().file("a", "1").file("b", "2").file("c", "3").stored_name("a"), 3, "File already exists"},
      {"names holding NUL", testing::ZipBuilder().file(std::string("a\0", 2), "").file("b_", "").stored_name({"a\0", 2}),
       2, "File already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = scan(c.archive, c.expected_entries);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().to_string(), c.message);
  }
  // Names are compared byte for byte here, with no folding of letter case.
  const auto differing_in_case = scan(testing::ZipBuilder().file("a", "").file("A", ""), 2);
  EXPECT_TRUE(differing_in_case.has_value()) << "only exact duplicates are the reader's concern";
}

// An archive storing `names` in this order; a name stored before is written under another
// name of its length first, since the writer refuses duplicates.
testing::ZipBuilder storing(const std::vector<std::string>& names) {
  testing::ZipBuilder archive;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Looks only at the names before i, so the first occurrence is written directly and later ones
    // go through a placeholder.
    const bool repeated = std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
                          names.begin() + static_cast<std::ptrdiff_t>(i);
    if (!repeated) {
      archive.file(names[i], "");
      continue;
    }
    std::string placeholder(names[i].size(), '#');
    // The position makes placeholders distinct: in {"ab", "ba", "aa", "ba"} the second "ba" is
    // first written as "#D". A repeated name must not be empty, as it would have no last character
    // to set.
    placeholder.back() = static_cast<char>('A' + i);
    archive.file(placeholder, "").stored_name(names[i]);
  }
  return archive;
}

// Every name gets one digest, so every pair of names is told apart by its bytes alone.
TEST_F(ScanStoredNames, TellsDigestCollisionsFromDuplicates) {
  // Makes the digest useless on purpose; a scan that trusted equal digests would call all the
  // distinct names duplicates.
  const NameDigestFunction colliding = [](std::string_view) { return NameDigest{}; };
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool duplicate;
  };
  // "a", "a" with a NUL, and "a", NUL, "b" are equal to a comparison that stops at the NUL, so
  // lengths must count. The duplicates sit behind other colliding names, so comparing with just
  // one earlier name of the same digest is not enough.
  const std::vector<Case> cases = {
      {"distinct names", {"ab", "ba", "aa", "bb", "a", "abc"}, false},
      {"names holding NUL beside their prefixes", {"a", std::string("a\0", 2), std::string("a\0b", 3)}, false},
      {"a duplicate behind distinct names", {"ab", "ba", "aa", "ba"}, true},
      {"the first name again at the end", {"ab", "cd", "ef", "ab"}, true},
      {"a duplicate of a name holding NUL", {"x", std::string("a\0", 2), "y", std::string("a\0", 2)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storing(c.names).write(path_);
    auto file = platform::File::open_read(path_);
    ASSERT_TRUE(file.has_value());
    const auto found = scan_stored_names(*file, *file->size(), c.names.size(), colliding);
    if (c.duplicate) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().to_string(), "File already exists");
    } else {
      EXPECT_TRUE(found.has_value()) << found.error().to_string();
    }
  }
}

TEST_F(ScanStoredNames, FindsOneDuplicateAmongManyNames) {
  constexpr int entries = 70000;
  testing::ZipBuilder archive;
  for (int i = 0; i + 1 < entries; ++i) archive.file("Game/" + std::to_string(i), "").stored();
  // "Game/70000" is unused by the loop and as long as "Game/12345", which it then repeats from
  // entry 12,345.
  archive.file("Game/" + std::to_string(entries), "").stored().stored_name("Game/12345");
  const auto found = scan(archive, entries);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().to_string(), "File already exists");
}

}  // namespace
}  // namespace vantorix::package_reading
