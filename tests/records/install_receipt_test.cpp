/*
 * Pins down how an install receipt is written, read, inspected, moved aside when damaged, and
 * validated, using real files in scratch directories. Tests start from electron_receipt() or
 * legacy_receipt(), write the record and read it back, or change a field and look at the message.
 * outcome() turns a status into text, so success and an exact error are both checked by one string
 * comparison. Table-driven tests pair handmade JSON with the record or message it must give.
 * Messages that depend on the operating system are not spelled out but obtained by causing the
 * same failure directly.
 */
#include "records/install_receipt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "harness/planted_entries.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "support/utc_time.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

// Both digests have the accepted form of 64 lower-case hexadecimal characters. They use different
// letters so that a mix-up of the two fields shows in a comparison.
const std::string package_digest(64, 'a');
const std::string tree_digest(64, 'b');

// The payload repeats the installed tree digest because validation demands that the two match.
// Tests that want a single broken rule start from this valid record.
InstallReceipt electron_receipt() {
  return {3, "windows-x64", "0.6.0", 7, package_digest, tree_digest, ElectronTree{"bin/game.exe", tree_digest}};
}

// Carries schema 3 like the other sample, since the writer puts 3 in the file and a lower number
// would not compare equal after reading back. What it lacks is the sequence and the payload.
InstallReceipt legacy_receipt() { return {3, "windows-x64", "0.4.0", std::nullopt, package_digest, tree_digest, std::nullopt}; }

// A one-line receipt text of `schema` whose members after the two digests are `extra`.
std::string receipt(const std::string& schema, const std::string& extra) {
  // The text has neither a release sequence nor a payload unless `extra` adds them, and `extra`
  // must bring its own leading comma. Keeping everything on one line lets a test compute an error
  // column from a plain string offset.
  return R"({"schema_version": )" + schema + R"(, "platform": "p", "release": "r", "artifact_sha256": ")" +
         package_digest + R"(", "installed_tree_sha256": ")" + tree_digest + "\"" + extra + "}";
}
// The member that gives such a text an Electron payload matching its tree digest.
const std::string payload_member =
    R"(, "payload": {"kind": "electron-tree", "executable": "e", "tree_sha256": ")" + tree_digest + "\"}";

// Throws instead of using a fatal assertion, because those work only in functions that return
// void. The exception ends the running test with the operating system's message.
std::string read_text(const fs::path& path) {
  Result<std::string> text = platform::read_file(path);
  if (!text.has_value()) throw std::runtime_error(text.error().to_string());
  return std::move(text).value();
}

// Throws like read_text, so a fixture that could not be set up stops the test instead of leading
// to a misleading failure later.
void write_text(const fs::path& path, std::string_view text) {
  if (const Status status = platform::write_file(path, text); !status.has_value()) {
    throw std::runtime_error(status.error().to_string());
  }
}

// Rebuilds the name the writer uses for its temporary file, which ends in the id of the running
// process. The stem is the receipt's file name without its extension, so install-receipt.json is
// passed as install-receipt.
std::string own_temporary_name(std::string_view stem) {
  return std::string(stem) + ".json.tmp-" + std::to_string(platform::process_id());
}

// Comparing with "ok" prints the full error text when a call fails unexpectedly, which a bare
// has_value() check would not.
std::string outcome(const Status& status) { return status.has_value() ? "ok" : status.error().to_string(); }

// ---------------------------------------------------------------------------------------
// Writing

TEST(WriteInstallReceipt, WritesTheExactLayoutWithPayload) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  ASSERT_EQ(outcome(write_install_receipt(path, electron_receipt())), "ok");
  // The comparison is byte for byte: member order, an indent of two spaces, and no newline after
  // the closing brace. Any change of layout has to be made here too.
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"schema_version\": 3,\n"
            "  \"platform\": \"windows-x64\",\n"
            "  \"release\": \"0.6.0\",\n"
            "  \"release_sequence\": 7,\n"
            "  \"artifact_sha256\": \"" + package_digest + "\",\n"
            "  \"installed_tree_sha256\": \"" + tree_digest + "\",\n"
            "  \"payload\": {\n"
            "    \"kind\": \"electron-tree\",\n"
            "    \"executable\": \"bin/game.exe\",\n"
            "    \"tree_sha256\": \"" + tree_digest + "\"\n"
            "  }\n"
            "}");
  // The record goes through the reader as well, so writer and reader are held to the same format.
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, electron_receipt());
}

TEST(WriteInstallReceipt, WritesNullForAbsentSequenceAndPayload) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  ASSERT_EQ(outcome(write_install_receipt(path, legacy_receipt())), "ok");
  // An absent value is written as an explicit null, not left out, so the file has the same seven
  // members with or without a payload.
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"schema_version\": 3,\n"
            "  \"platform\": \"windows-x64\",\n"
            "  \"release\": \"0.4.0\",\n"
            "  \"release_sequence\": null,\n"
            "  \"artifact_sha256\": \"" + package_digest + "\",\n"
            "  \"installed_tree_sha256\": \"" + tree_digest + "\",\n"
            "  \"payload\": null\n"
            "}");
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, legacy_receipt());
}

TEST(WriteInstallReceipt, EscapesOnlyQuotationMarksBackslashesAndControlCharacters) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  InstallReceipt receipt = legacy_receipt();
  // The length is given because the text starts with a null character; without it the string would
  // end up empty. The four characters are 0x00, 0x01, 0x1f and 0x7f, and only the first three are
  // escaped in the output.
  receipt.platform = std::string("\0\x01\x1f\x7f", 4);
  // The last three characters take two, three and four bytes in UTF-8 and must reach the file
  // unescaped, as must the slash.
  receipt.release = "q\"b\\s/\b\f\n\r\t \u00e9\u20ac\U0001F600";
  // This is 2^64 - 1, the largest sequence a 64-bit field can hold. It must be written digit for
  // digit, without a detour through floating point.
  receipt.release_sequence = 18446744073709551615u;
  ASSERT_EQ(outcome(write_install_receipt(path, receipt)), "ok");
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"schema_version\": 3,\n"
            "  \"platform\": \"\\u0000\\u0001\\u001f\x7f\",\n"
            "  \"release\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t \u00e9\u20ac\U0001F600\",\n"
            "  \"release_sequence\": 18446744073709551615,\n"
            "  \"artifact_sha256\": \"" + package_digest + "\",\n"
            "  \"installed_tree_sha256\": \"" + tree_digest + "\",\n"
            "  \"payload\": null\n"
            "}");
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // Equality after the round trip shows that no escape loses a character, the embedded null
  // included.
  EXPECT_EQ(*read, receipt);
}

TEST(WriteInstallReceipt, AlwaysWritesSchemaThree) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  InstallReceipt receipt = legacy_receipt();
  // Schema 1 is valid here because the record has no payload, so the write succeeds. The number in
  // the file is nevertheless 3, whatever the caller's record says.
  receipt.schema_version = 1;
  ASSERT_EQ(outcome(write_install_receipt(path, receipt)), "ok");
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
  // The outer value says that reading worked, the inner one that a receipt was there. Both must
  // hold before the double dereference below.
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->schema_version, 3u);
}

TEST(WriteInstallReceipt, CreatesMissingDirectoriesAndReplacesAnOldReceipt) {
  TempDir dir = testing::make_scratch_dir();
  // Two directory levels are missing, so the first write has to create both. The second write then
  // finds them in place and replaces a receipt that exists.
  const fs::path path = dir.path() / "state" / "nested" / "install-receipt.json";
  ASSERT_EQ(outcome(write_install_receipt(path, legacy_receipt())), "ok");
  ASSERT_EQ(outcome(write_install_receipt(path, electron_receipt())), "ok");
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, electron_receipt());
  // Nothing but the receipt is left behind.
  EXPECT_EQ(platform::list_directory(path.parent_path()).value(), std::vector<std::string>{"install-receipt.json"});
}

TEST(WriteInstallReceipt, LeftoverTemporaryFilesAreHarmless) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  ASSERT_EQ(outcome(write_install_receipt(path, legacy_receipt())), "ok");
  // A crashed earlier run of this process id, and one of another process.
  write_text(dir.path() / own_temporary_name("install-receipt"), "{\"partial");
  write_text(dir.path() / "install-receipt.json.tmp-1", "junk");

  // Reading must look at the receipt's own name alone and not be misled by the half-written text
  // beside it.
  const Result<std::optional<InstallReceipt>> before = read_install_receipt(path);
  ASSERT_TRUE(before.has_value()) << before.error().to_string();
  EXPECT_EQ(*before, legacy_receipt());

  ASSERT_EQ(outcome(write_install_receipt(path, electron_receipt())), "ok");
  const Result<std::optional<InstallReceipt>> after = read_install_receipt(path);
  ASSERT_TRUE(after.has_value()) << after.error().to_string();
  EXPECT_EQ(*after, electron_receipt());
  // The write reused this name and its rename moved the file away, so the partial text from before
  // is gone too.
  EXPECT_FALSE(fs::exists(dir.path() / own_temporary_name("install-receipt")));
  // Files with another process id in their name may belong to a write still under way, so this one
  // has to keep its content.
  EXPECT_EQ(read_text(dir.path() / "install-receipt.json.tmp-1"), "junk");
}

// Repeats the check made for write_file_atomically through the receipt writer, which chooses the
// temporary name itself.
TEST(WriteInstallReceipt, WhatIsLeftAtTheTemporaryNameIsRemovedItselfAndNeverWrittenThrough) {
  std::string not_made_here;
  for (const testing::Planted planted : testing::every_planted_entry) {
    const std::string name = testing::describe(planted);
    TempDir dir = testing::make_scratch_dir();
    const fs::path path = dir.path() / "install-receipt.json";
    const fs::path temporary = dir.path() / own_temporary_name("install-receipt");
    ASSERT_EQ(outcome(write_install_receipt(path, legacy_receipt())), "ok");
    testing::make_victims(dir.path() / "victims");
    // The entry is planted at exactly the name the writer is about to use. When the platform
    // cannot make this kind, the reason is collected for the skip message and the other kinds
    // still run.
    if (const auto reason = testing::plant(planted, temporary, dir.path() / "victims")) {
      not_made_here += "\n" + name + ": " + *reason;
      continue;
    }

    ASSERT_EQ(outcome(write_install_receipt(path, electron_receipt())), "ok") << name;
    // Checked before reading, because reading through a link would succeed as well and hide that
    // the receipt is not a file of its own.
    testing::expect_regular_file(path, name);
    const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error().to_string();
    EXPECT_EQ(*read, electron_receipt()) << name;
    // A third entry would mean that the planted one or a temporary file was left behind.
    EXPECT_EQ(platform::list_directory(dir.path()).value().size(), 2u) << name << ": the receipt and the victims";
    testing::expect_victims_untouched(dir.path() / "victims", name);
  }
  // Reached only after the loop, so a skip here reports a gap in coverage and not that nothing
  // ran.
  if (!not_made_here.empty()) GTEST_SKIP() << "not checked:" << not_made_here;
}

TEST(WriteInstallReceipt, InvalidRecordTouchesNothing) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path state = dir.path() / "state";
  InstallReceipt not_canonical = legacy_receipt();
  // Has the right length and hexadecimal digits, but in upper case, which the digest rule refuses.
  not_canonical.installed_tree_sha256 = std::string(64, 'B');
  InstallReceipt not_utf8 = legacy_receipt();
  // The byte 0xff cannot occur in UTF-8. Validation does not examine the release, so this is
  // refused by a separate check on the text.
  not_utf8.release = "0.6.0\xff";

  EXPECT_EQ(outcome(write_install_receipt(state / "install-receipt.json", not_canonical)),
            "invalid installed tree hash in receipt");
  EXPECT_EQ(outcome(write_install_receipt(state / "install-receipt.json", not_utf8)),
            "install receipt text is not valid UTF-8");
  // The missing directory shows that both refusals come before the first change to the file
  // system. Creating the directory ahead of the checks would break this.
  EXPECT_FALSE(fs::exists(state));

  // An existing receipt stays as it was.
  ASSERT_EQ(outcome(write_install_receipt(state / "install-receipt.json", electron_receipt())), "ok");
  const std::string old_text = read_text(state / "install-receipt.json");
  EXPECT_EQ(outcome(write_install_receipt(state / "install-receipt.json", not_canonical)),
            "invalid installed tree hash in receipt");
  // Both the bytes and the directory listing are compared, since a refused write must neither
  // alter the receipt nor leave a temporary file next to it.
  EXPECT_EQ(read_text(state / "install-receipt.json"), old_text);
  EXPECT_EQ(platform::list_directory(state).value(), std::vector<std::string>{"install-receipt.json"});
}

TEST(WriteInstallReceipt, FailedRenameKeepsTheTemporaryFileUnderItsName) {
  // The file name's extension is replaced by "json.tmp-" and the process id.
  for (const std::string_view name : {"install-receipt.json", "receipt"}) {
    TempDir dir = testing::make_scratch_dir();
    // For "install-receipt.json" the extension is replaced, and "receipt" has none, so the suffix
    // is simply added. With process id 42 the temporary names would be install-receipt.json.tmp-42
    // and receipt.json.tmp-42.
    const fs::path path = dir.path() / name;
    // A directory in the receipt's place cannot be replaced by a file.
    ASSERT_TRUE(platform::create_directories(path / "occupied").has_value());
    const Status status = write_install_receipt(path, legacy_receipt());
    ASSERT_FALSE(status.has_value());
    // The phrase at the front of the chain places the failure at the rename, after the temporary
    // file had been written.
    EXPECT_EQ(status.error().chain().front(), "activate install receipt") << status.error().to_string();
    EXPECT_NE(status.error().os_error(), 0);
    // The complete record waits under the temporary name.
    const Result<std::optional<InstallReceipt>> waiting =
        read_install_receipt(dir.path() / own_temporary_name(fs::path(name).stem().string()));
    // The temporary file is read with the ordinary reader, so it must hold a whole valid receipt
    // and not just some bytes.
    ASSERT_TRUE(waiting.has_value()) << name << ": " << waiting.error().to_string();
    EXPECT_EQ(*waiting, legacy_receipt()) << name;
  }
}

TEST(WriteInstallReceipt, OperatingSystemErrorsOfDirectoryAndTemporaryFileCarryNoPhrase) {
  TempDir dir = testing::make_scratch_dir();
  // The state directory cannot be created below a regular file.
  write_text(dir.path() / "file", "x");
  const Status no_directory = write_install_receipt(dir.path() / "file" / "install-receipt.json", legacy_receipt());
  ASSERT_FALSE(no_directory.has_value());
  // The expected text comes from making the same directory call fail here, which keeps the test
  // independent of the platform's wording. Equality also shows that the writer adds no phrase of
  // its own.
  EXPECT_EQ(no_directory.error().to_string(), testing::failure_text(platform::create_directories(dir.path() / "file")));

  // The temporary file cannot be created where a directory has its name.
  const fs::path path = dir.path() / "install-receipt.json";
  ASSERT_EQ(outcome(write_install_receipt(path, legacy_receipt())), "ok");
  // A directory cannot be cleared away like a leftover file, so the writer has to give up before
  // it reaches the receipt.
  ASSERT_TRUE(platform::create_directory(dir.path() / own_temporary_name("install-receipt")).has_value());
  const Status no_temporary = write_install_receipt(path, electron_receipt());
  ASSERT_FALSE(no_temporary.has_value());
  // As above, the expected message is produced by the same failing call, this time opening a file
  // where the directory stands.
  EXPECT_EQ(no_temporary.error().to_string(),
            testing::failure_text(platform::File::create_truncate(dir.path() / own_temporary_name("install-receipt"))));
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The new record never got as far as the rename, so the old one must still be readable.
  EXPECT_EQ(*read, legacy_receipt());
}

// ---------------------------------------------------------------------------------------
// Reading

TEST(ReadInstallReceipt, MissingFileOrDirectoryIsNoReceipt) {
  TempDir dir = testing::make_scratch_dir();
  write_text(dir.path() / "file", "not a directory");
  // The third path runs through a regular file. Systems may report that differently from a missing
  // name, yet it has to count as no receipt too.
  for (const fs::path& path : {dir.path() / "install-receipt.json", dir.path() / "missing" / "install-receipt.json",
                               dir.path() / "file" / "state" / "install-receipt.json"}) {
    const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    // Absence is a successful read with an empty optional, so callers can tell it from a read that
    // failed.
    EXPECT_FALSE(read->has_value());
  }
}

TEST(ReadInstallReceipt, UnreadableFileFailsWithTheOperatingSystemError) {
  TempDir dir = testing::make_scratch_dir();
  // The path given is the scratch directory itself: it exists but cannot be read as a file, so
  // this must be an error and not an absent receipt.
  const Result<std::optional<InstallReceipt>> read = read_install_receipt(dir.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().to_string(), "read install receipt: " + testing::directory_read_text(dir.path()));
}

TEST(ReadInstallReceipt, AcceptsEveryReadableForm) {
  const std::string a = package_digest;
  const std::string b = tree_digest;
  const std::string payload = R"({"kind": "electron-tree", "executable": "bin/game.exe", "tree_sha256": ")" + b + R"("})";
  // The three expected records build on each other: schema 1 has no sequence or payload, schema 2
  // adds sequence 4, and schema 3 adds a payload whose digest equals the tree digest. The reader
  // keeps the schema number it finds.
  const InstallReceipt legacy{1, "windows-x64", "r", std::nullopt, a, b, std::nullopt};
  InstallReceipt sequenced = legacy;
  sequenced.schema_version = 2;
  sequenced.release_sequence = 4;
  InstallReceipt electron = sequenced;
  electron.schema_version = 3;
  electron.payload = ElectronTree{"bin/game.exe", b};

  struct Case {
    std::string text;
    InstallReceipt expected;
  };
  // The object cases cover absent members, members in reverse order with nulls, and unknown
  // members that are ignored, even one holding a nested "payload". The array cases give the fields
  // by position, where the seventh place, the payload, may be left out or null. The last case puts
  // white space around the record.
  const Case cases[] = {
      {R"({"schema_version": 1, "platform": "windows-x64", "release": "r", "artifact_sha256": ")" + a +
           R"(", "installed_tree_sha256": ")" + b + R"("})",
       legacy},
      {R"({"payload": null, "release_sequence": null, "installed_tree_sha256": ")" + b + R"(", "artifact_sha256": ")" +
           a + R"(", "release": "r", "platform": "windows-x64", "schema_version": 1})",
       legacy},
      {R"({"schema_version": 2, "platform": "windows-x64", "release": "r", "release_sequence": 4, "artifact_sha256": ")" +
           a + R"(", "installed_tree_sha256": ")" + b + R"(", "extra": [1, 2, 3], "more": {"payload": 5}})",
       sequenced},
      {R"([1, "windows-x64", "r", null, ")" + a + R"(", ")" + b + R"("])", legacy},
      {R"([2, "windows-x64", "r", 4, ")" + a + R"(", ")" + b + R"(", null])", sequenced},
      {R"([3, "windows-x64", "r", 4, ")" + a + R"(", ")" + b + R"(", )" + payload + "]", electron},
      {std::string("\n  ") + R"({"schema_version": 3, "platform": "windows-x64", "release": "r", "release_sequence": 4, "artifact_sha256": ")" +
           a + R"(", "installed_tree_sha256": ")" + b + R"(", "payload": )" + payload + "}  \n\t",
       electron},
  };
  for (const Case& test : cases) {
    TempDir dir = testing::make_scratch_dir();
    const fs::path path = dir.path() / "install-receipt.json";
    write_text(path, test.text);
    const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
    ASSERT_TRUE(read.has_value()) << test.text << ": " << read.error().to_string();
    EXPECT_EQ(*read, test.expected) << test.text;
  }
}

// Two kinds of message are told apart here: what the reader rejects starts with "parse install
// receipt", while a record that was read but breaks a rule gives the bare rule text.
TEST(ReadInstallReceipt, ReaderFailuresAreParseErrorsAndRuleFailuresStandAlone) {
  const std::string& a = package_digest;
  const std::string& b = tree_digest;
  // A reader message is followed by the position of the first byte of `at` in the one-line
  // text; rule messages (no `at`) stand alone.
  struct Case {
    std::string text;
    std::string message;
    // Must be chosen so that its first occurrence in the text is the place meant, because the
    // position is found by a plain search. It stays empty when no column is to be added.
    std::string at;
  };
  // Number cases sit at the edges of the types: -1 is below the range, 3.0 is not an integer, and
  // 18446744073709551616 is one more than 64 bits can hold. A missing field is reported at the
  // opening brace of its object, and a wrong element count at the opening bracket.
  const Case cases[] = {
      {"", "parse install receipt: syntax error while parsing value - unexpected end of input; expected '[', '{', or "
           "a literal", ""},
      {receipt("-1", ""), "parse install receipt: expected an integer from 0 to 4294967295, found the number -1", "-1"},
      {receipt("3.0", ""), "parse install receipt: expected an integer from 0 to 4294967295, found the number 3.0",
       "3.0"},
      {receipt("\"3\"", ""), "parse install receipt: expected an integer from 0 to 4294967295, found a string",
       "\"3\""},
      {receipt("3", R"(, "release": "s")"), "parse install receipt: duplicate field `release`", R"("release": "s")"},
      {receipt("3", R"(, "release_sequence": 18446744073709551616)"),
       "parse install receipt: expected an integer from 0 to 18446744073709551615, found the number "
       "18446744073709551616",
       "18446744073709551616"},
      {receipt("3", R"(, "payload": {"kind": "electron", "executable": "e", "tree_sha256": "t"})"),
       "parse install receipt: unknown payload kind \"electron\", expected \"electron-tree\"", R"("electron")"},
      {receipt("3", "") + " []", "parse install receipt: syntax error while parsing value - unexpected '['; expected "
                                 "end of input", "[]"},
      {R"({"schema_version": 3, "platform": "p", "release": "r", "artifact_sha256": ")" + a + "\"}",
       "parse install receipt: missing field `installed_tree_sha256`", "{"},
      // The place of the sequence must be filled in the array form.
      {R"([3, "p", "r", ")" + a + R"(", ")" + b + R"(", null])",
       "parse install receipt: expected an integer from 0 to 18446744073709551615, found a string", "\"" + a},
      {R"([3, "p", "r", null, ")" + a + R"("])", "parse install receipt: expected 6 to 7 elements, found 5", "["},
      // Rules.
      {receipt("0", ""), "unsupported install receipt schema", ""},
      {receipt("4", ""), "unsupported install receipt schema", ""},
      {receipt("2", payload_member), "legacy install receipt cannot carry an Electron payload", ""},
      {receipt("1", R"(, "payload": null)"), "ok", ""},
  };
  for (const Case& test : cases) {
    TempDir dir = testing::make_scratch_dir();
    const fs::path path = dir.path() / "install-receipt.json";
    write_text(path, test.text);
    std::string expected = test.message;
    if (!test.at.empty()) {
      // For the schema number -1 the search gives offset 19, after the brace, the quoted name, the
      // colon and the space. Columns count from one, so the message must end in "column 20".
      const std::size_t at = test.text.find(test.at);
      expected += " at line 1 column " + std::to_string(at + 1);
    } else if (test.text.empty()) {
      // Empty input has no byte to search for, but its syntax error still carries a position, the
      // very start.
      expected += " at line 1 column 1";
    }
    const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
    // The table also holds a case that must succeed, which is why success is folded into the text
    // "ok".
    EXPECT_EQ(read.has_value() ? "ok" : read.error().to_string(), expected) << test.text;
  }
}

// ---------------------------------------------------------------------------------------
// Damaged receipts

// Every failure to read a record from the bytes is damage, reported as the reader reports it,
// except a record that declares an unsupported schema: that fails whatever else it holds.
TEST(InspectInstallReceipt, DamageIsEveryReadFailureButUnreadableFilesAndUnsupportedSchemas) {
  const std::string& a = package_digest;
  const std::string& b = tree_digest;
  // With `receipt`, both functions return the record. With `damaged`, reading fails while
  // inspecting succeeds and hands over that error as data. With `fails`, both return the same
  // error.
  enum class Verdict { receipt, damaged, fails };
  struct Case {
    std::string text;
    Verdict verdict;
  };
  // The order of checks decides the mixed cases. A repeated member makes the text invalid before
  // the schema counts, so schema 4 with a duplicate is damage. The text [4] is too short for a
  // record, yet its schema is known and unsupported, so it fails. The number 4294967295 is the
  // largest that the schema field accepts and is treated like 4.
  const Case cases[] = {
      {receipt("3", ""), Verdict::receipt},
      {R"([1, "p", "r", null, ")" + a + R"(", ")" + b + "\"]", Verdict::receipt},
      {"", Verdict::damaged},
      {receipt("3", "").substr(0, 40), Verdict::damaged},
      {receipt("3", R"(, "release": "s")"), Verdict::damaged},
      {"null", Verdict::damaged},
      {"[]", Verdict::damaged},
      {receipt("\"3\"", ""), Verdict::damaged},
      {receipt("3", R"(, "artifact_sha256": "x")"), Verdict::damaged},
      {receipt("3", "").replace(receipt("3", "").find(a), 64, std::string(64, 'A')), Verdict::damaged},
      {receipt("2", payload_member), Verdict::damaged},
      // Not strict JSON, whatever schema it names.
      {receipt("4", R"(, "release": "s")"), Verdict::damaged},
      {receipt("4", ""), Verdict::fails},
      {receipt("0", ""), Verdict::fails},
      {receipt("4294967295", payload_member), Verdict::fails},
      {R"({"schema_version": 4, "layout": "newer"})", Verdict::fails},
      {"[4]", Verdict::fails},
  };
  // One directory and one path serve all cases, each text replacing the one before, since
  // inspecting is expected to leave the file where it is.
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  for (const Case& test : cases) {
    write_text(path, test.text);
    // Both functions see the same bytes, and the plain reader serves as the yardstick for what
    // inspecting reports.
    const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
    const Result<ReceiptFile> inspected = inspect_install_receipt(path);
    switch (test.verdict) {
      case Verdict::receipt:
        ASSERT_TRUE(read.has_value() && read->has_value()) << test.text;
        ASSERT_TRUE(inspected.has_value()) << test.text;
        EXPECT_EQ(inspected->receipt, *read) << test.text;
        EXPECT_FALSE(inspected->damage.has_value()) << test.text;
        break;
      case Verdict::damaged:
        ASSERT_FALSE(read.has_value()) << test.text;
        ASSERT_TRUE(inspected.has_value()) << test.text << ": " << inspected.error().to_string();
        EXPECT_FALSE(inspected->receipt.has_value()) << test.text;
        ASSERT_TRUE(inspected->damage.has_value()) << test.text;
        // The damage must be the very error of the plain reader, position included, and not a
        // summary of it.
        EXPECT_EQ(inspected->damage->to_string(), read.error().to_string()) << test.text;
        break;
      case Verdict::fails:
        ASSERT_FALSE(read.has_value()) << test.text;
        ASSERT_FALSE(inspected.has_value()) << test.text;
        // An unsupported schema comes back as an error and not as damage, so a caller that handles
        // damage does not take such a receipt for a broken one.
        EXPECT_EQ(inspected.error().to_string(), read.error().to_string()) << test.text;
        break;
    }
    EXPECT_EQ(read_text(path), test.text) << "inspecting never writes";
  }

  // With the name gone, inspecting succeeds and both members are empty. That is how a caller
  // recognises that there is no receipt.
  ASSERT_TRUE(platform::remove_name(path).has_value());
  const Result<ReceiptFile> missing = inspect_install_receipt(path);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->receipt.has_value());
  EXPECT_FALSE(missing->damage.has_value());
  // A path that exists but cannot be read says nothing about the bytes, so it is an error and not
  // damage.
  const Result<ReceiptFile> unreadable = inspect_install_receipt(dir.path());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().to_string(), "read install receipt: " + testing::directory_read_text(dir.path()));
}

// The UTC time that a name given by move_damaged_install_receipt_aside carries.
std::optional<UtcTime> time_in_damaged_name(const std::string& name) {
  // The whole name has to match. The optional last group allows a number after the time, for names
  // that would otherwise collide, and it plays no part in the result.
  static const std::regex form("install-receipt\\.json\\.damaged-(\\d{4})(\\d\\d)(\\d\\d)T(\\d\\d)(\\d\\d)(\\d\\d)Z(-\\d+)?");
  std::smatch parts;
  if (!std::regex_match(name, parts, form)) return std::nullopt;
  // Puts back the hyphens and colons that the file name leaves out, since the parser takes the
  // punctuated form.
  return parse_utc_time(parts.str(1) + "-" + parts.str(2) + "-" + parts.str(3) + "T" + parts.str(4) + ":" +
                        parts.str(5) + ":" + parts.str(6) + "Z");
}

// Files already at the names of the coming seconds are earlier damaged receipts: each move
// takes a name of its own beside them and leaves them as they are.
TEST(MoveDamagedInstallReceiptAside, KeepsTheBytesUnderANameThatNoEarlierFileHolds) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path path = dir.path() / "install-receipt.json";
  // Taken before any move, so it is a lower bound for the times in the new names.
  const UtcTime start = platform::current_utc_time();
  std::map<std::string, std::string> expected;
  // Occupies the plain names of the start second and the four after it, so a move made in that
  // span finds its first choice taken and has to pick another.
  for (int second = 0; second < 5; ++second) {
    std::string time = format_utc_time(start + std::chrono::seconds(second));
    // Removing hyphens and colons turns the formatted time into the compact form used in the
    // names, with the T and the Z kept.
    std::erase_if(time, [](char c) { return c == '-' || c == ':'; });
    const std::string name = std::string(damaged_install_receipt_prefix) + time;
    write_text(dir.path() / name, "earlier " + name);
    expected[name] = "earlier " + name;
  }

  // One cut-off text and one empty file are moved. Both moves can fall within the same second, so
  // the second must also avoid the name the first one took.
  for (const std::string bytes : {"{\"schema_version\": 3", ""}) {
    write_text(path, bytes);
    const Result<fs::path> aside = move_damaged_install_receipt_aside(path);
    ASSERT_TRUE(aside.has_value()) << aside.error().to_string();
    EXPECT_EQ(aside->parent_path(), dir.path());
    const std::string name = aside->filename().string();
    const std::optional<UtcTime> time = time_in_damaged_name(name);
    ASSERT_TRUE(time.has_value()) << name;
    // Together with the next check this brackets the time in the name between the start of the
    // test and now, so it has to come from the clock at the moment of the move.
    EXPECT_GE(*time, start) << name;
    EXPECT_LE(*time, platform::current_utc_time()) << name;
    // Checked before the map is updated, because the assignment below would otherwise overwrite
    // the entry and hide a reused name.
    EXPECT_FALSE(expected.contains(name)) << name;
    expected[name] = bytes;
  }
  std::map<std::string, std::string> found;
  const std::vector<std::string> names = platform::list_directory(dir.path()).value();
  for (const std::string& name : names) found[name] = read_text(dir.path() / name);
  // Comparing the whole directory with the map catches an overwritten earlier file, changed bytes,
  // a stray extra file, and a receipt still standing at its old name.
  EXPECT_EQ(found, expected);

  // The last round moved the receipt away, so there is nothing left to move. That is an error
  // here, unlike reading, where a missing file is a normal answer.
  const Result<fs::path> nothing = move_damaged_install_receipt_aside(path);
  ASSERT_FALSE(nothing.has_value());
  // The direct rename fails for the same reason, as its source is missing, and so supplies the
  // system's part of the message without creating "x".
  EXPECT_EQ(nothing.error().to_string(), "move damaged install receipt aside: " +
                                             testing::failure_text(platform::rename_no_replace(path, dir.path() / "x")));
}

// ---------------------------------------------------------------------------------------
// Validation

TEST(ValidateInstallReceipt, AppliesEveryRuleInOrder) {
  struct Case {
    std::string_view name;
    // Applied to a fresh electron_receipt(), so the payload is present and a case may reach into
    // it unless it resets it first.
    std::function<void(InstallReceipt&)> change;
    std::string_view result;
  };
  // Cases that break two rules fix the order, as only the first broken rule may be reported:
  // schema, payload on a legacy schema, package digest, tree digest, executable, payload digest,
  // and last the match of the two tree digests. In the case for the match, the last character
  // becomes 'c', which is still a valid digit, so that no earlier rule applies.
  const Case cases[] = {
      {"schema 3 with payload", [](InstallReceipt&) {}, "ok"},
      {"schema 3 without payload", [](InstallReceipt& r) { r.payload.reset(); }, "ok"},
      {"schema 1 without payload", [](InstallReceipt& r) { r.schema_version = 1; r.payload.reset(); }, "ok"},
      {"schema 2 without payload", [](InstallReceipt& r) { r.schema_version = 2; r.payload.reset(); }, "ok"},
      {"schema 0 before everything", [](InstallReceipt& r) { r.schema_version = 0; r.artifact_sha256 = ""; },
       "unsupported install receipt schema"},
      {"schema 4", [](InstallReceipt& r) { r.schema_version = 4; }, "unsupported install receipt schema"},
      {"legacy with payload before digests",
       [](InstallReceipt& r) { r.schema_version = 2; r.artifact_sha256 = ""; },
       "legacy install receipt cannot carry an Electron payload"},
      {"schema 1 with payload", [](InstallReceipt& r) { r.schema_version = 1; },
       "legacy install receipt cannot carry an Electron payload"},
      {"upper-case package digest", [](InstallReceipt& r) { r.artifact_sha256 = std::string(64, 'A'); },
       "invalid package hash in receipt"},
      {"63-character package digest", [](InstallReceipt& r) { r.artifact_sha256.pop_back(); },
       "invalid package hash in receipt"},
      {"65-character package digest", [](InstallReceipt& r) { r.artifact_sha256 += "a"; },
       "invalid package hash in receipt"},
      {"package digest before tree digest",
       [](InstallReceipt& r) { r.artifact_sha256 = ""; r.installed_tree_sha256 = ""; },
       "invalid package hash in receipt"},
      {"tree digest", [](InstallReceipt& r) { r.installed_tree_sha256 = std::string(64, 'g'); },
       "invalid installed tree hash in receipt"},
      {"tree digest before payload rules",
       [](InstallReceipt& r) { r.installed_tree_sha256 = ""; r.payload->executable = "/x"; },
       "invalid installed tree hash in receipt"},
      {"payload executable", [](InstallReceipt& r) { r.payload->executable = "bin/../x"; },
       "Electron executable must be a normalized relative path"},
      {"payload digest before match", [](InstallReceipt& r) { r.payload->tree_sha256 = std::string(64, 'B'); },
       "Electron tree SHA-256 is invalid"},
      {"payload digest differs in one character",
       [](InstallReceipt& r) { r.payload->tree_sha256.back() = 'c'; },
       "receipt Electron digest does not match installed tree digest"},
      {"platform, release and sequence are not examined",
       [](InstallReceipt& r) { r.platform = ""; r.release = ""; r.release_sequence = 0; }, "ok"},
  };
  for (const Case& test : cases) {
    // Built anew for each case, so that one change cannot leak into the next.
    InstallReceipt receipt = electron_receipt();
    test.change(receipt);
    EXPECT_EQ(outcome(validate_install_receipt(receipt)), test.result) << test.name;
  }
}

}  // namespace
}  // namespace vantorix
