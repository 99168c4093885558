/*
 * Runs the package extraction against archives from ZipBuilder, or against raw bytes where no
 * valid archive is wanted, and compares the resulting tree or the exact failure text. The package
 * lies in the staging directory and its entries go to "extracted" beside it. As that directory
 * must not exist beforehand, a test extracts once into the fixture's staging directory, and loops
 * over several archives make a new one for each. Texts that come from the operating system are
 * mostly obtained by provoking the same failure directly, so they hold on each system.
 */
#include "installation/extract_package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/tree_listing.hpp"
#include "harness/zip_builder.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::ZipBuilder;
using testing::Tree;
using testing::as_listed;

// The failure message of extracting `archive` into a fresh staging directory.
std::string extraction_failure(const ZipBuilder& archive) {
  // Each call gets its own directory, because an "extracted" left by an earlier archive would make
  // the next extraction fail for that reason alone.
  TempDir staging = testing::make_scratch_dir();
  archive.write(staging.path() / "p.zip");
  const auto payload = extract_package(staging.path() / "p.zip", staging.path());
  return payload.has_value() ? "extraction succeeded" : payload.error().to_string();
}

class ExtractPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mask decides the modes of new files. With 022 a plain file is listed as 0644 and an
    // executable one as 0755, whatever the mask of the calling shell.
    previous_umask_ = testing::set_file_mode_mask(022);
    ASSERT_TRUE(platform::create_directory(staging_).has_value());
  }
  // The mask belongs to the whole process, so it has to be put back for the tests that follow.
  void TearDown() override { testing::set_file_mode_mask(previous_umask_); }

  // Good for one extraction in each test: a second call would find the extraction root already
  // there.
  Result<fs::path> extract(const ZipBuilder& archive) {
    archive.write(package_);
    return extract_package(package_, staging_);
  }

  std::string failure_of(const ZipBuilder& archive) {
    auto result = extract(archive);
    if (result.has_value()) return "succeeded with " + result->string();
    return result.error().to_string();
  }

  fs::path extracted() const { return staging_ / "extracted"; }

  // The order matters: the staging path is built from the scratch directory and the package path
  // from the staging path.
  TempDir scratch_ = testing::make_scratch_dir();
  fs::path staging_ = scratch_.path() / "staging";
  fs::path package_ = staging_ / "package.zip";
  unsigned previous_umask_ = 0;
};

TEST_F(ExtractPackage, ReturnsTheSinglePayloadDirectory) {
  auto payload = extract(ZipBuilder()
                             .directory("Game/")
                             .file("Game/vantorix.exe", "MZ game", 0755)
                             .file("Game/data/level1.pak", "level one"));
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  EXPECT_EQ(*payload, extracted() / "Game");
  // The archive has no entry for "Game/data", so its presence shows that missing parent
  // directories are created for a file.
  EXPECT_EQ(list_tree(extracted()), as_listed(Tree{{"Game", "dir"},
                                          {"Game/vantorix.exe", "0755 MZ game"},
                                          {"Game/data", "dir"},
                                          {"Game/data/level1.pak", "0644 level one"}}));
}

TEST_F(ExtractPackage, PayloadIsTheOnlyTopLevelDirectoryBesidesMacMetadata) {
  struct Case {
    const char* what;
    ZipBuilder archive;
    bool succeeds;
  };
  // The exemption holds for the exact name "__MACOSX" only. Any other second top-level name, file
  // or directory, leaves no single payload, and neither does an archive with no top-level
  // directory.
  const std::vector<Case> cases = {
      {"with __MACOSX", ZipBuilder().file("Game/a.txt", "a").file("__MACOSX/Game/._a.txt", "meta"), true},
      {"top-level directory only implied", ZipBuilder().file("Game/a.txt", "a"), true},
      {"empty payload directory", ZipBuilder().directory("Game/"), true},
      {"extra top-level file", ZipBuilder().file("Game/a.txt", "a").file("readme.txt", "r"), false},
      {"two top-level directories", ZipBuilder().file("Game/a.txt", "a").file("Tools/b.txt", "b"), false},
      {"only top-level files", ZipBuilder().file("vantorix.exe", "MZ").file("b.txt", "b"), false},
      {"empty archive", ZipBuilder(), false},
      {"only __MACOSX", ZipBuilder().file("__MACOSX/a", "a"), false},
      {"__MACOSX compared by case", ZipBuilder().file("Game/a.txt", "a").file("__macosx/b", "b"), false},
      {"top-level link entry is a file", ZipBuilder().symlink("Game", "/etc"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir staging = testing::make_scratch_dir();
    c.archive.write(staging.path() / "package.zip");
    auto payload = extract_package(staging.path() / "package.zip", staging.path());
    if (c.succeeds) {
      ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
      EXPECT_EQ(*payload, staging.path() / "extracted" / "Game");
    } else {
      ASSERT_FALSE(payload.has_value());
      EXPECT_EQ(payload.error().to_string(), "package must contain one payload directory");
    }
  }
}

TEST_F(ExtractPackage, EntryNamesBecomePathsInsideTheExtractionRoot) {
  auto payload = extract(ZipBuilder()
                             .file("Game/sub/../a.txt", "a")
                             .file("/Game/b.txt", "b")
                             .file("Game\\c.txt", "c")
                             .file("C:\\Game\\d.txt", "d")
                             .file("\\\\server\\share\\Game\\e.txt", "e")
                             .file("Game/./f.txt", "f")
                             .file("Game//g.txt", "g")
                             .directory("Game\\dir\\")
                             .directory("Game/./other/"));
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  // Backslashes separate like slashes; a drive, a server with its share, a leading slash, "." and
  // empty parts all vanish. ".." is resolved within the name, so "Game/sub/../a.txt" lands at
  // "Game/a.txt" and no "Game/sub" is created, which a listing of the whole tree would show.
  EXPECT_EQ(list_tree(extracted()), as_listed(Tree{{"Game", "dir"},
                                          {"Game/a.txt", "0644 a"},
                                          {"Game/b.txt", "0644 b"},
                                          {"Game/c.txt", "0644 c"},
                                          {"Game/d.txt", "0644 d"},
                                          {"Game/e.txt", "0644 e"},
                                          {"Game/f.txt", "0644 f"},
                                          {"Game/g.txt", "0644 g"},
                                          {"Game/dir", "dir"},
                                          {"Game/other", "dir"}}));
}

TEST_F(ExtractPackage, RefusesNamesThatLeaveTheRootBeforeWritingThem) {
  // After the prefix is dropped, each ".." name climbs above the root: "Game/../../evil.txt" goes
  // down one level and up two. The names with a NUL are given with explicit lengths, as a C string
  // would end at the NUL and lose the part under test.
  for (const std::string& name : std::vector<std::string>{
           "Game/../../evil.txt", "../evil.txt", "C:..\\evil.txt", "Game\\..\\..\\evil.txt", "/../evil.txt",
           std::string("Game/evil\0.txt", 15), std::string("Game/\0/../../evil.txt", 21)}) {
    SCOPED_TRACE(name);
    TempDir staging = testing::make_scratch_dir();
    ZipBuilder()
        .file("Game/first.txt", "1")
        .file(name, "evil")
        .file("Game/last.txt", "3")
        .write(staging.path() / "p.zip");
    auto payload = extract_package(staging.path() / "p.zip", staging.path());
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().to_string(), "ZIP entry escapes the staging directory");
    // Entries before the refused one stay written; nothing of it or after it is.
    EXPECT_EQ(list_tree(staging.path() / "extracted"), as_listed(Tree{{"Game", "dir"}, {"Game/first.txt", "0644 1"}}));
    // One level above "extracted" is the staging directory, so this is where names such as
    // "../evil.txt" would land.
    EXPECT_FALSE(fs::exists(staging.path() / "evil.txt"));
  }
}

TEST_F(ExtractPackage, EntryDataFaultsFailWithTheReadersMessage) {
  struct Case {
    const char* what;
    ZipBuilder archive;
    const char* message;
  };
  // Only header fields are falsified; the data stays what libzip wrote. The encryption and method
  // cases thus show that the header decides, before any data is decoded. A wrong checksum can show
  // only after the data has been read, so it is tried with both storage methods, and its message
  // carries no "read ZIP entry" prefix.
  const std::vector<Case> cases = {
      {"deflated data with a wrong CRC-32", ZipBuilder().file("Game/a.txt", std::string(20000, 'x')).corrupt_crc(),
       "Invalid checksum"},
      {"stored data with a wrong CRC-32", ZipBuilder().file("Game/a.txt", "abc").stored().corrupt_crc(),
       "Invalid checksum"},
      {"encrypted entry", ZipBuilder().file("Game/a.txt", "abc").encrypted_flag(),
       "read ZIP entry: No password provided"},
      {"bzip2 entry", ZipBuilder().file("Game/a.txt", "abc").compression_method(12),
       "read ZIP entry: Compression method not supported"},
      {"LZMA entry", ZipBuilder().file("Game/a.txt", "abc").compression_method(14),
       "read ZIP entry: Compression method not supported"},
      {"unknown method", ZipBuilder().file("Game/a.txt", "abc").compression_method(200),
       "read ZIP entry: Compression method not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(extraction_failure(c.archive), c.message) << c.what;
}

// Independent entries are written on several threads; of several failing entries the first
// in archive order is the one reported, whichever thread meets its fault first.
TEST_F(ExtractPackage, TheFirstFailingEntryInArchiveOrderIsReported) {
  enum class Fault { checksum, size, method, encrypted };
  struct Case {
    const char* what;
    // Keyed by position, so a case can put faults close together or far apart. With faults at 30,
    // 31 and 200 the message must be that of entry 30.
    std::map<std::size_t, Fault> faults;  // by entry position
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a checksum just before a size fault", {{30, Fault::checksum}, {31, Fault::size}, {200, Fault::method}},
       "Invalid checksum"},
      {"a size fault well before a checksum", {{30, Fault::size}, {100, Fault::checksum}},
       "ZIP entry data does not match its declared size"},
      {"an unsupported method long before a checksum", {{5, Fault::method}, {235, Fault::checksum}},
       "read ZIP entry: Compression method not supported"},
      {"an encrypted entry just after the first", {{1, Fault::encrypted}, {2, Fault::checksum}},
       "read ZIP entry: No password provided"},
      {"a checksum in the last entry only", {{239, Fault::checksum}}, "Invalid checksum"},
  };
  // Entries of four directories, taken in turn or one directory after another: the writers
  // share the first out entry by entry and the second directory by directory.
  const std::vector<std::pair<const char*, std::size_t (*)(std::size_t)>> layouts = {
      {"directories in turn", [](std::size_t position) { return position % 4; }},
      {"directories one after another", [](std::size_t position) { return position / 60; }},
  };
  // Every fault case runs under both layouts. With 240 entries each directory gets 60: in turn,
  // entry 61 goes to d1 as 61 % 4 = 1; one after another, it goes to d1 as 61 / 60 = 1.
  for (const auto& [layout, directory_of] : layouts) {
    for (const Case& c : cases) {
      ZipBuilder archive;
      for (std::size_t position = 0; position < 240; ++position) {
        // The size grows with the position and the letter changes with it, so neighbouring entries
        // differ in both length and content.
        archive.file("Game/d" + std::to_string(directory_of(position)) + "/f" + std::to_string(position),
                     std::string(20000 + position, static_cast<char>('a' + position % 26)));
        const auto fault = c.faults.find(position);
        // The modifiers act on the entry added last, so the fault has to be applied before the
        // next one is added.
        if (fault == c.faults.end()) continue;
        switch (fault->second) {
          case Fault::checksum: archive.corrupt_crc(); break;
          // The data has at least 20,000 bytes, so a declared size of 10 is wrong at every
          // position.
          case Fault::size: archive.declared_size(10); break;
          case Fault::method: archive.compression_method(12); break;
          case Fault::encrypted: archive.encrypted_flag(); break;
        }
      }
      // Which thread meets its fault first can change from run to run, so the same archive is
      // extracted several times and must give the same answer each time.
      for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(extraction_failure(archive), c.message) << c.what << ", " << layout << ", round " << round;
      }
    }
  }
}

TEST_F(ExtractPackage, EntryDataMustHaveExactlyTheDeclaredSize) {
  const std::string content(120, 'c');
  struct Case {
    const char* what;
    ZipBuilder archive;
    std::uint64_t declared;
  };
  // Both directions are covered, too much data and too little, for both storage methods.
  // 0xfffffffe is the largest size the 32-bit field can state, since 0xffffffff refers to a ZIP64
  // field. The empty cases are the limits: one byte where 0 are declared, and none where 1 is.
  const std::vector<Case> cases = {
      {"deflated data past the declared size", ZipBuilder().zeros("Game/a.bin", 16 << 20).declared_size(10), 10},
      {"stored data past the declared size", ZipBuilder().file("Game/a.bin", content).stored().declared_size(10), 10},
      {"deflated data short of nearly 4 GiB", ZipBuilder().file("Game/a.bin", content).declared_size(0xfffffffe),
       0xfffffffe},
      {"stored data one byte short", ZipBuilder().file("Game/a.bin", content).stored().declared_size(121), 121},
      {"data in an entry declared empty", ZipBuilder().file("Game/a.bin", "x").declared_size(0), 0},
      {"no data where one byte is declared", ZipBuilder().file("Game/a.bin", "").stored().declared_size(1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir staging = testing::make_scratch_dir();
    c.archive.write(staging.path() / "p.zip");
    auto payload = extract_package(staging.path() / "p.zip", staging.path());
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().to_string(), "ZIP entry data does not match its declared size");
    // The failure alone is not enough: the surplus must never reach the disk. For the 16 MiB of
    // zeros declared as 10 bytes, at most 10 may have been written.
    EXPECT_LE(fs::file_size(staging.path() / "extracted" / "Game" / "a.bin"), c.declared);
  }
}

TEST_F(ExtractPackage, BrokenArchivesFailToRead) {
  std::string valid_archive;
  {
    // The damaged variants are cut from a real archive, so each differs from a readable one only
    // by its fault.
    ZipBuilder().file("Game/a.txt", "abc").write(package_);
    auto bytes = platform::read_file(package_);
    ASSERT_TRUE(bytes.has_value());
    valid_archive = *bytes;
  }
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // The end record takes the last 22 bytes. Dropping 5 leaves it incomplete, so no archive is
  // recognised. Keeping only the last 30 leaves it whole with 8 bytes of the central directory
  // before it, so the archive is recognised but its offsets point outside the file. Trailing bytes
  // likewise leave a record that can be found but does not end the file.
  const std::vector<Case> cases = {
      {"not a ZIP", "just some text, long enough to hold an end record", "read Windows ZIP: Not a zip archive"},
      {"empty file", "", "read Windows ZIP: Not a zip archive"},
      {"truncated end record", valid_archive.substr(0, valid_archive.size() - 5),
       "read Windows ZIP: Not a zip archive"},
      {"bytes after the end record", valid_archive + "trailing", "read Windows ZIP: Zip archive inconsistent"},
      {"central directory cut off", valid_archive.substr(valid_archive.size() - 30),
       "read Windows ZIP: Zip archive inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir staging = testing::make_scratch_dir();
    ASSERT_TRUE(platform::write_file(staging.path() / "p.zip", c.bytes).has_value());
    auto payload = extract_package(staging.path() / "p.zip", staging.path());
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().to_string(), c.message);
  }
}

TEST_F(ExtractPackage, MissingPackageFailsToOpen) {
  auto payload = extract_package(scratch_.path() / "missing.zip", staging_);
  ASSERT_FALSE(payload.has_value());
  // The path is missing rather than damaged, so the prefix says "open" and the rest is the
  // system's text for that path.
  EXPECT_EQ(payload.error().to_string(), "open Windows ZIP: " + testing::missing_file_text(scratch_.path() / "missing.zip"));
}

TEST_F(ExtractPackage, ExistingExtractionRootIsNotReused) {
  // Created empty beforehand, so that anything found in it at the end could only come from the
  // extraction.
  ASSERT_TRUE(platform::create_directory(extracted()).has_value());
  auto payload = extract(ZipBuilder().file("Game/a.txt", "a"));
  ASSERT_FALSE(payload.has_value());
  // Creating the existing directory once more fails in the same way and supplies the expected
  // text.
  EXPECT_EQ(payload.error().to_string(), testing::failure_text(platform::create_directory(extracted())));
  EXPECT_TRUE(list_tree(extracted()).empty());
}

TEST_F(ExtractPackage, OnlyTheExecuteBitOfARegularFileIsCarriedOver) {
  auto payload = extract(ZipBuilder()
                             .file("Game/plain", "p", 0644)
                             .file("Game/tool", "t", 0755)
                             .file("Game/owner-only", "o", 0700)
                             .file("Game/private", "r", 0600)
                             .file("Game/setuid", "s", 04755)
                             .file("Game/setgid-sticky", "g", 03777)
                             .symlink("Game/link", "../outside/target"));
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  // The stored mode is reduced to one question, whether the file is executable; the rest comes
  // from the mask. Under 022, 0700 becomes 0777 & ~022 = 0755 and 0600 becomes 0666 & ~022 = 0644.
  // The setuid, setgid and sticky bits are dropped: 04755 and 03777 both end as 0755.
  EXPECT_EQ(list_tree(extracted()), as_listed(Tree{{"Game", "dir"},
                                          {"Game/plain", "0644 p"},
                                          {"Game/tool", "0755 t"},
                                          {"Game/owner-only", "0755 o"},
                                          {"Game/private", "0644 r"},
                                          {"Game/setuid", "0755 s"},
                                          {"Game/setgid-sticky", "0755 g"},
                                          // A link entry is never created as a link.
                                          {"Game/link", "0644 ../outside/target"}}));
}

TEST_F(ExtractPackage, ExecuteBitsFollowTheUmask) {
  if (!testing::files_carry_permission_bits()) GTEST_SKIP() << testing::no_permission_bits;
  // Replaces the fixture's mask for this test; TearDown still restores the one saved before it.
  testing::set_file_mode_mask(077);
  auto payload = extract(ZipBuilder().file("Game/tool", "t", 0755).file("Game/plain", "p", 0666));
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  // 0777 & ~077 is 0700 and 0666 & ~077 is 0600, so an archive cannot grant the group or others
  // what the mask withholds.
  EXPECT_EQ(list_tree(extracted()), as_listed(Tree{{"Game", "dir"}, {"Game/tool", "0700 t"}, {"Game/plain", "0600 p"}}));
}

TEST_F(ExtractPackage, NamesAreDecodedByTheLanguageEncodingFlag) {
  // The flag is set on the first entry alone. The second name has the single byte 81, which is "ü"
  // in code page 437, so it is listed with the UTF-8 bytes C3 BC. The third has the same bytes as
  // the first without the flag and must come out as two other characters.
  auto payload = extract(ZipBuilder()
                             .file("Game/\xc3\xbc-flagged.txt", "1")
                             .utf8_flag()
                             .file("Game/\x81-cp437.txt", "2")
                             .file("Game/\xc3\xbc-unflagged.txt", "3"));
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  EXPECT_EQ(list_tree(extracted()), as_listed(Tree{{"Game", "dir"},
                                          {"Game/\xc3\xbc-flagged.txt", "0644 1"},
                                          {"Game/\xc3\xbc-cp437.txt", "0644 2"},
                                          // Without the flag the bytes C3 BC are code page 437: U+251C U+255D.
                                          {"Game/\xe2\x94\x9c\xe2\x95\x9d-unflagged.txt", "0644 3"}}));
}

TEST_F(ExtractPackage, ArchivesRefusedWholeBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    ZipBuilder archive;
    const char* message;
  };
  // Each archive also has a harmless entry, usually first, which would be on disk if the names
  // were checked one by one during writing. The repeated name goes through `stored_name` because
  // libzip will not add one twice. Directories are compared as well as files: "Game/Data" and
  // "Game/data" clash although the files in them have different names.
  const std::vector<Case> cases = {
      {"flagged name that is not UTF-8", ZipBuilder().file("Game/a.txt", "a").file("Game/\xff.txt", "b").utf8_flag(),
       "read Windows ZIP: Zip archive inconsistent"},
      {"the same name twice", ZipBuilder().file("Game/a.txt", "1").file("Game/b.txt", "2").stored_name("Game/a.txt"),
       "read Windows ZIP: File already exists"},
      // Packages are made for Windows; these names would not be what they say there.
      {"device name", ZipBuilder().file("Game/a.txt", "a").file("Game/Aux.dll", "x"),
       "ZIP entry name is not valid on Windows: Game/Aux.dll"},
      {"directory entry ending in a dot", ZipBuilder().file("Game/a.txt", "a").directory("Game/data./"),
       "ZIP entry name is not valid on Windows: Game/data./"},
      {"files differing in case", ZipBuilder().file("Game/readme.txt", "a").file("Game/README.txt", "b"),
       "ZIP entries differ only in letter case: Game/readme.txt and Game/README.txt"},
      {"directories differing in case", ZipBuilder().file("Game/Data/a", "a").file("Game/data/b", "b"),
       "ZIP entries differ only in letter case: Game/Data and Game/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir staging = testing::make_scratch_dir();
    c.archive.write(staging.path() / "p.zip");
    auto payload = extract_package(staging.path() / "p.zip", staging.path());
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().to_string(), c.message);
    // Unlike a name that leaves the root, which lets the entries before it stay, these faults must
    // leave no entry behind at all.
    EXPECT_TRUE(list_tree(staging.path() / "extracted").empty());
  }
}

TEST_F(ExtractPackage, LaterEntriesReplaceEarlierFiles) {
  // The two names differ as stored but resolve to one path, so the archive is not refused for a
  // repeated name. The first content is the longer one: if the file were overwritten without being
  // emptied, its tail would follow "second".
  auto payload =
      extract(ZipBuilder().file("Game/a.txt", "the first, longer content").file("Game/sub/../a.txt", "second"));
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  EXPECT_EQ(list_tree(extracted())["Game/a.txt"], as_listed("0644 second"));
}

TEST_F(ExtractPackage, EntriesThatCollideWithEarlierOnesFailWithTheOperatingSystemError) {
  struct Case {
    const char* what;
    ZipBuilder archive;
    std::string message;
  };
  // The system's own texts, e.g. "Not a directory" and "Is a directory".
  const fs::path probe = scratch_.path() / "probe";
  // One directory and one file are enough to provoke both failures outside the extraction and so
  // learn the system's wording.
  ASSERT_TRUE(platform::create_directories(probe / "dir").has_value());
  ASSERT_TRUE(platform::write_file(probe / "file", "x").has_value());
  const std::string not_a_directory = testing::failure_text(platform::create_directories(probe / "file"));
  const std::string is_a_directory = testing::failure_text(platform::File::create_truncate(probe / "dir"));
  // The last case resolves to the extraction root itself. It does not leave the root, so it is not
  // refused as an escape; it fails because a file cannot be created where a directory stands.
  const std::vector<Case> cases = {
      {"path through an earlier file", ZipBuilder().file("Game/a", "file").file("Game/a/b.txt", "b"),
       not_a_directory},
      {"directory entry on an earlier file", ZipBuilder().file("Game/a", "file").directory("Game/a/"),
       not_a_directory},
      {"file entry on an earlier directory", ZipBuilder().directory("Game/a/").file("Game/a", "file"),
       is_a_directory},
      {"file entry naming the root", ZipBuilder().file("Game/..", "x"), is_a_directory},
  };
  for (const Case& c : cases) EXPECT_EQ(extraction_failure(c.archive), c.message) << c.what;
}

TEST_F(ExtractPackage, AnEntryTooLongForTheSystemFailsAsItsFullPathDoes) {
  // A directory the system still reaches by its full path, holding a file whose full path is
  // a few bytes longer than the 4,096 a Linux system resolves: the extraction must not
  // write it just because it reaches the file from the directory by its last name.
  constexpr std::size_t longest_resolved_path = 4096;
  const std::size_t root_size = extracted().string().size();
  const std::string file_name(150, 'f');
  std::string directory = "Game";
  // Chosen so that the full path has 4,100 bytes: root, separator, directory, separator, file
  // name. With a root of 50 bytes the directory gets 4096 + 4 - 50 - 2 - 150 = 3,898, so its own
  // full path has 3,949 bytes and is still within the limit.
  const std::size_t directory_size = longest_resolved_path + 4 - root_size - 2 - file_name.size();
  // Parts of at most 200 bytes keep each name below the usual limit of 255. The inner maximum of 1
  // avoids an empty part when the separator has just used up the last byte; the path is then one
  // byte longer than planned, which the check below allows.
  while (directory.size() < directory_size) {
    directory += '/';
    directory.append(std::min<std::size_t>(200, std::max<std::size_t>(1, directory_size - directory.size())), 'd');
  }
  const std::string relative = directory + "/" + file_name;
  ASSERT_GE(root_size + 1 + relative.size(), longest_resolved_path);

  // The same names below a root of the same length, made by full path.
  const fs::path probe = scratch_.path() / "probe00" / "extracted";
  // "probe00" has as many letters as "staging". With roots of different lengths the two paths
  // could fall on different sides of the limit.
  ASSERT_EQ(probe.string().size(), root_size);
  ASSERT_TRUE(platform::create_directories(probe / directory).has_value());
  const std::string by_full_path = testing::failure_text(platform::File::create_truncate(probe / relative));

  EXPECT_EQ(testing::failure_text(extract(ZipBuilder().file(relative, "x"))), by_full_path);
}

TEST_F(ExtractPackage, FileContentSurvivesBothMethodsAtEveryBufferBoundary) {
  // 24,699 bytes, three full blocks of 8,192 and a part of a fourth. The smaller sizes are none,
  // one, and one byte either side of a block.
  std::string random(3 * 8192 + 123, '\0');
  std::uint32_t state = 12345;
  // A fixed start value makes the bytes the same on each run. The unsigned product wraps at 32
  // bits, and the top byte is taken because the low bits of such a generator repeat after short
  // periods. Content without a pattern makes a lost, repeated or swapped block visible.
  for (char& c : random) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  ZipBuilder archive;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{8191}, std::size_t{8192}, std::size_t{8193}, random.size()}) {
    const std::string content = random.substr(0, size);
    archive.file("Game/deflated-" + std::to_string(size), content);
    archive.file("Game/stored-" + std::to_string(size), content).stored();
  }
  ASSERT_TRUE(extract(archive).has_value());
  for (const auto& [path, description] : list_tree(extracted())) {
    // Directories are skipped before the name is parsed, since "Game" has no number and the
    // conversion would throw.
    if (description == "dir") continue;
    // The expected content is recovered from the name: "Game/stored-8193" gives 8193, hence the
    // first 8,193 bytes.
    const std::size_t size = std::stoul(path.substr(path.rfind('-') + 1));
    EXPECT_EQ(description, as_listed("0644 " + random.substr(0, size))) << path;
  }
}

TEST_F(ExtractPackage, WriteFailureIsTheOperatingSystemError) {
  // A file size limit stands in for a full disk: the write fails part way through.
  ZipBuilder().zeros("Game/large.bin", 4 << 20).write(package_);
  // A placeholder for the callback to replace; if the extraction did not run, this text would show
  // up in the comparison below.
  Result<fs::path> payload = fail("not run");
  if (!testing::run_with_file_size_limit(1 << 20, [&] { payload = extract_package(package_, staging_); })) {
    GTEST_SKIP() << testing::no_file_size_limit;
  }

  ASSERT_FALSE(payload.has_value());
  EXPECT_EQ(payload.error().to_string(), "File too large");
  // The entry has 4 MiB and the limit is 1 MiB, so the file holds exactly what could be written
  // before the failure. The partial file stays in place.
  EXPECT_EQ(fs::file_size(extracted() / "Game" / "large.bin"), 1u << 20);
}

// The peak resident memory growth while `work` runs, or nothing where the kernel does not
// let a process reset its peak.
template <class Work>
std::optional<long> peak_memory_growth_kib(Work work) {
  auto status_value = [](const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      // The lines look like "VmRSS:    1234 kB"; the conversion skips the blanks and stops at the
      // unit, so the result is in KiB. A missing line gives -1, which the caller turns into no
      // measurement.
      if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1L;
  };
  // Writing 5 sets the peak back to the present resident size. The flush belongs to the condition:
  // without it the text could still be buffered, and a refused write would go unnoticed.
  if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) return std::nullopt;
  // Read after the reset and before the work, so that memory used earlier in the process, such as
  // by building the archive, does not count as growth.
  const long before = status_value("VmRSS");
  work();
  const long peak = status_value("VmHWM");
  if (before < 0 || peak < 0) return std::nullopt;
  return peak - before;
}

TEST_F(ExtractPackage, HighlyCompressedEntryIsStreamedToDisk) {
  constexpr std::uint64_t size = 64 << 20;
  ZipBuilder().zeros("Game/zeros.bin", size).write(package_);
  // Makes sure that the package really is highly compressed: 64 MiB / 500 is about 134 KB, so
  // almost none of the data's size is in the file.
  ASSERT_LT(fs::file_size(package_), size / 500);

  Result<fs::path> payload = fail("not run");
  const auto growth = peak_memory_growth_kib([&] { payload = extract_package(package_, staging_); });
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  EXPECT_EQ(fs::file_size(*payload / "zeros.bin"), size);
  // Without a measurement the memory check is left out, but the size and content are still tested.
  if (growth.has_value()) {
    // The limit of 16 MiB is a quarter of the entry, so it leaves room for buffers and threads but
    // not for the whole content.
    EXPECT_LT(*growth, 16 * 1024) << "extraction held the data in memory";
  }

  std::ifstream in(*payload / "zeros.bin", std::ios::binary);
  std::vector<char> chunk(1 << 20);
  bool only_zeros = true;
  // A short last read fails the stream yet still delivers bytes, so the count keeps the loop going
  // for them. Here 64 full chunks of 1 MiB fit exactly, and the 65th read, which gets nothing,
  // ends it.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    // Only the bytes just read are looked at, because the rest of the chunk would be left from the
    // read before.
    only_zeros = only_zeros && std::all_of(chunk.begin(), chunk.begin() + in.gcount(), [](char c) { return c == 0; });
  }
  EXPECT_TRUE(only_zeros);
}

}  // namespace
}  // namespace vantorix::installation
