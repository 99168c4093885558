/*
 * Tests first_stored_name_with_nul on archives written to a scratch directory. The fixture's scan
 * writes the archive, opens it, and passes the file, its size and the entry count claimed by the
 * test to the function. The result is the index of the first name holding a NUL byte, nullopt if
 * there is none, or an error.
 */
#include "installation/zip_stored_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.hpp"
#include "support/zip_builder.hpp"

namespace vantorix::installation {
namespace {

class FirstStoredNameWithNul : public ::testing::Test {
 protected:
  Result<std::optional<std::uint64_t>> scan(const testing::ZipBuilder& archive, std::uint64_t expected_entries) {
    archive.write(path_);
    auto file = platform::File::open_read(path_);
    if (!file.has_value()) return fail(file.error());
    auto size = file->size();
    if (!size.has_value()) return fail(size.error());
    return first_stored_name_with_nul(*file, *size, expected_entries);
  }

  TempDir scratch_ = testing::make_scratch_dir();
  // This must stay declared after scratch_, because members are initialised in declaration order
  // and the path is built from the directory.
  std::filesystem::path path_ = scratch_.path() / "archive.zip";
};

TEST_F(FirstStoredNameWithNul, FindsTheFirstNameHoldingNul) {
  // The explicit lengths keep the NUL bytes, at which a string built from a plain literal would
  // end. Indexes count from zero, so the second entry is 1.
  const auto found =
      scan(testing::ZipBuilder().file("a", "").file(std::string("b\0c", 3), "").file(std::string("\0", 1), ""), 3);
  ASSERT_TRUE(found.has_value()) << found.error().to_string();
  EXPECT_EQ(*found, 1u);

  const auto clean = scan(testing::ZipBuilder().file("a", "").file("b c", ""), 2);
  ASSERT_TRUE(clean.has_value()) << clean.error().to_string();
  EXPECT_EQ(*clean, std::nullopt);
}

TEST_F(FirstStoredNameWithNul, ReadsTheZip64CentralDirectoryOfManyEntries) {
  // More entries than the classic end record can count make libzip write ZIP64 records.
  constexpr std::uint64_t entries = 70000;
  testing::ZipBuilder archive;
  // The loop adds 69999 names, numbered 0 to 69998, which leaves index 69999 for the one with the
  // NUL.
  for (std::uint64_t i = 0; i + 1 < entries; ++i) archive.file("Game/" + std::to_string(i), "").stored();
  archive.file(std::string("Game/last\0", 10), "").stored();
  const auto found = scan(archive, entries);
  ASSERT_TRUE(found.has_value()) << found.error().to_string();
  EXPECT_EQ(*found, entries - 1);

  const auto bytes = platform::read_file(path_);
  ASSERT_TRUE(bytes.has_value());
  // Without an archive comment the end record is the last 22 bytes, and the ZIP64 locator is the
  // 20 bytes just before it.
  EXPECT_EQ(bytes->substr(bytes->size() - 22 - 20, 4), "PK\x06\x07") << "no ZIP64 end locator";
}

// The archive holds two entries while the caller expects three.
TEST_F(FirstStoredNameWithNul, DisagreementWithTheReaderIsAnInconsistency) {
  const auto found = scan(testing::ZipBuilder().file("a", "").file("b", ""), 3);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().to_string(), "Zip archive inconsistent");
}

}  // namespace
}  // namespace vantorix::installation
