/*
 * Holds reading one ZIP entry on its own to the results of reading it through the whole archive.
 * The fixture writes an archive to a scratch path and opens it as a ZipArchive; the tests then
 * open the same path again as a second File, from which archive.single_entry takes its entry.
 * Contents and failures are both turned into text by drain, so two readers agree only if they
 * deliver the same bytes and fail in the same way. Further tests cover ZIP64 directories and
 * offsets, and the independence of the two readers.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "harness/zip_builder.hpp"
#include "package_reading/zip_archive.hpp"
#include "platform/file.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::package_reading {
namespace {

using testing::ZipBuilder;

// All of an entry's data, or the failure that ends it, as text.
std::string drain(Result<ZipEntryReader> reader) {
  // A failure becomes part of the returned text, so comparing two results also compares where and
  // why they stopped. Data read before the failure is kept in front of the message.
  if (!reader.has_value()) return "open failed: " + reader.error().to_string();
  std::string data;
  // Smaller than many of the test entries, so that reading them takes several calls and the reader
  // must keep its position between them.
  std::vector<std::byte> buffer(1000);
  for (;;) {
    Result<std::size_t> got = reader->read(buffer);
    if (!got.has_value()) return data + " | read failed: " + got.error().to_string();
    // A count of zero is the end of the entry; an empty entry gives it on the first call.
    if (*got == 0) return data;
    data.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

std::string describe(const ZipEntryInfo& info) {
  return info.name + (info.stored_name_has_nul ? " [nul]" : "") + (info.executable ? " [x]" : "");
}

// Reads little-endian by starting at the highest byte: for bytes 34 12 and a count of 2, value
// becomes 0x12 and then 0x1234. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended over the rest. The count may be at most 8.
std::uint64_t get_le(const std::string& bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Writes the lowest count bytes of value in place, low byte first; higher bits are dropped and the
// string never grows, so the range must already exist.
void set_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The archive (one classic end record, no comment) with every central record's local
// header offset moved into a ZIP64 extra field, as writers store offsets past 4 GiB.
std::string with_offsets_in_zip64_extras(const std::string& archive) {
  // The end record is 22 bytes when it has no comment, which is why the archive must not have one.
  const std::size_t end = archive.size() - 22;
  const std::size_t directory = get_le(archive, end + 16, 4);
  std::string records;
  for (std::size_t at = directory; at < end;) {
    // The three lengths vary by record, and the next record is found only by adding them to the 46
    // fixed bytes.
    const std::size_t name = get_le(archive, at + 28, 2), extra = get_le(archive, at + 30, 2),
                      comment = get_le(archive, at + 32, 2);
    std::string record = archive.substr(at, 46 + name + extra);
    const std::uint64_t offset = get_le(record, 42, 4);
    // All ones in the classic field tells a reader to take the offset from the ZIP64 extra field
    // instead.
    set_le(record, 42, 0xffffffff, 4);
    // The new field takes 12 bytes: 2 for its id, 2 for its size and 8 for the offset. Only the
    // offset is stored, since only that classic field is marked as moved.
    set_le(record, 30, extra + 12, 2);
    std::string zip64(12, '\0');
    set_le(zip64, 0, 1, 2);
    set_le(zip64, 2, 8, 2);
    set_le(zip64, 4, offset, 8);
    // The entry's comment comes after the extra fields, so the new field has to go between them.
    records += record + zip64 + archive.substr(at + 46 + name + extra, comment);
    at += 46 + name + extra + comment;
  }
  std::string end_record = archive.substr(end);
  // The directory grows by 12 bytes a record, 36 for three entries, and the end record must state
  // its new size. Its start does not move, and neither do the local headers before it, so the
  // other offsets remain right.
  set_le(end_record, 12, records.size(), 4);
  return archive.substr(0, directory) + records + end_record;
}

class ZipSingleEntryTest : public ::testing::Test {
 protected:
  // Leaves the archive at path_, where tests open it a second time. A failure throws because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  ZipArchive open(const ZipBuilder& builder, const std::string& what = "") {
    builder.write(path_);
    platform::File file = platform::File::open_read(path_).value();
    const std::uint64_t size = file.size().value();
    Result<ZipArchive> archive = ZipArchive::open(std::move(file), size);
    if (!archive.has_value()) throw std::runtime_error(what + " does not open: " + archive.error().to_string());
    return std::move(*archive);
  }

  // Every entry reads through a single-entry reader exactly as through the archive's own.
  void expect_same_entries(const ZipBuilder& builder, const char* what) {
    ZipArchive archive = open(builder, what);
    // A File of its own for the single entries, since the first one was moved into the archive.
    platform::File other = platform::File::open_read(path_).value();
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
      Result<ZipSingleEntry> single = archive.single_entry(other, index);
      // ASSERT returns from this helper only, so the caller goes on to its next case.
      ASSERT_TRUE(single.has_value()) << what << " #" << index << ": " << single.error().to_string();
      Result<ZipEntryInfo> info = archive.entry(index);
      ASSERT_TRUE(info.has_value()) << what << " #" << index << ": " << info.error().to_string();
      EXPECT_EQ(describe(single->info()), describe(*info)) << what << " #" << index;
      EXPECT_EQ(drain(single->open()), drain(archive.open_entry(index))) << what << " #" << index;
    }
  }

  TempDir scratch_ = testing::make_scratch_dir();
  // Initialised from scratch_, which therefore has to be declared first.
  std::filesystem::path path_ = scratch_.path() / "archive.zip";
};

TEST_F(ZipSingleEntryTest, ReadsEveryEntryAsTheArchiveDoes) {
  struct Case {
    const char* what;
    ZipBuilder archive;
  };
  const std::string long_text(300'000, 'q');
  // A modifier such as stored() or corrupt_crc() applies to the file added just before it. Damaged
  // and unsupported entries are here because both ways of reading must also report them alike. The
  // sizes about the one-call limit are 65,435, 65,436 and 65,437 bytes, one below, at and one
  // above it, where 30 is the fixed part of a local header and 6 the length of a name like
  // "Game/a".
  const std::vector<Case> cases = {
      {"kinds of entries",
       ZipBuilder()
           .directory("Game/")
           .file("Game/vantorix.exe", "MZ", 0755)
           .file("Game/stored.txt", "stored bytes")
           .stored()
           .file("Game/long.txt", long_text)
           .file("Game/empty", "")
           .file("Game/caf\x82.txt", "code page 437 name")
           .file("Game/utf8-\xc3\xa9.txt", "flagged name")
           .utf8_flag()
           .file("Game/nul-x", "a stored NUL")
           .stored_name(std::string("Game/nul\0x", 10))
           .symlink("Game/link", "vantorix.exe")},
      {"wrong CRC-32", ZipBuilder().file("Game/a", "x").file("Game/crc", "some data").corrupt_crc()},
      {"data shorter than declared", ZipBuilder().file("Game/short", "four").declared_size(9)},
      {"data longer than declared", ZipBuilder().file("Game/long", "four").stored().declared_size(2)},
      {"bzip2 entry", ZipBuilder().file("Game/method", "data").compression_method(12)},
      {"encrypted", ZipBuilder().file("Game/encrypted", "data").encrypted_flag()},
      // A small entry's header and data are read in one call, a larger one's as the reader asks.
      {"sizes about the most read in one call",
       ZipBuilder()
           .file("Game/a", std::string(65'536 - 30 - 6 - 64 - 1, 'a'))
           .stored()
           .file("Game/b", std::string(65'536 - 30 - 6 - 64, 'b'))
           .stored()
           .file("Game/c", std::string(65'536 - 30 - 6 - 64 + 1, 'c'))
           .stored()
           .file("Game/d", long_text)},
      {"local extra fields longer than the central ones",
       ZipBuilder()
           .file("Game/some", std::string(1'000, 's'))
           .stored()
           .local_extra_field(500)
           .file("Game/more", "data past the first read")
           .local_extra_field(60'000)
           .file("Game/last", "after them")},
      {"a wrong CRC-32 in an entry read in one call and in a larger one",
       ZipBuilder().file("Game/small", "x").corrupt_crc().file("Game/large", long_text).stored().corrupt_crc()},
  };
  for (const Case& c : cases) expect_same_entries(c.archive, c.what);
}

// Past 65,535 entries the archive has ZIP64 end records; each entry is still read alone.
TEST_F(ZipSingleEntryTest, ReadsEntriesOfAZip64Directory) {
  ZipBuilder archive;
  // The contents differ from the number in the name, so reading a neighbour's data would show:
  // entry 69,999 holds "489993".
  for (int i = 0; i < 70'000; ++i) archive.file("Game/" + std::to_string(i), std::to_string(i * 7)).stored();
  ZipArchive opened = open(archive);
  platform::File other = platform::File::open_read(path_).value();
  // Both ends of the directory, and the entries on either side of the largest 16-bit index.
  for (const std::uint64_t index : {0u, 1u, 65'535u, 65'536u, 69'999u}) {
    Result<ZipSingleEntry> single = opened.single_entry(other, index);
    ASSERT_TRUE(single.has_value()) << index << ": " << single.error().to_string();
    EXPECT_EQ(single->info().name, "Game/" + std::to_string(index));
    EXPECT_EQ(drain(single->open()), std::to_string(index * 7));
  }
}

TEST_F(ZipSingleEntryTest, ReadsOffsetsKeptInZip64ExtraFields) {
  ZipBuilder().file("Game/a", "first").file("Game/b", "second").stored().file("Game/c", "third").write(path_);
  const std::string moved = with_offsets_in_zip64_extras(platform::read_file(path_).value());
  ASSERT_TRUE(platform::write_file(path_, moved).has_value());
  platform::File file = platform::File::open_read(path_).value();
  const std::uint64_t size = file.size().value();
  ZipArchive archive = ZipArchive::open(std::move(file), size).value();
  platform::File other = platform::File::open_read(path_).value();
  const std::vector<std::string> expected = {"first", "second", "third"};
  for (std::uint64_t index = 0; index < expected.size(); ++index) {
    // The archive's own reader goes first, to tell a badly rewritten directory from a fault in
    // reading single entries.
    EXPECT_EQ(drain(archive.open_entry(index)), expected[index]) << "the archive itself, #" << index;
    Result<ZipSingleEntry> single = archive.single_entry(other, index);
    ASSERT_TRUE(single.has_value()) << index << ": " << single.error().to_string();
    EXPECT_EQ(drain(single->open()), expected[index]) << index;
  }
}

TEST_F(ZipSingleEntryTest, ReaderLeavesTheArchiveUntouchedAndRefusesAnIndexBeyondIt) {
  ZipArchive archive = open(ZipBuilder().file("Game/a", "first").file("Game/b", "second"));
  platform::File other = platform::File::open_read(path_).value();
  Result<ZipSingleEntry> second = archive.single_entry(other, 1);
  ASSERT_TRUE(second.has_value());
  // Opened but not yet read, so that the archive's reader runs in between. If the two shared a
  // file position or decoder state, the drain of "second" below would go wrong.
  Result<ZipEntryReader> reader = second->open();
  // The archive's own reader works between the single entry's opening and its reading.
  EXPECT_EQ(drain(archive.open_entry(0)), "first");
  EXPECT_EQ(drain(std::move(reader)), "second");
  // Two entries make index 2 the first one out of range.
  EXPECT_FALSE(archive.single_entry(other, 2).has_value());
}

}  // namespace
}  // namespace vantorix::package_reading
