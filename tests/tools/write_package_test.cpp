/*
 * Packs small game trees into ZIP files with write_package and checks the result from two sides:
 * extraction must give back the same tree, and libzip must show the expected names, methods and
 * modes. Other tests build trees or paths that have to be refused and compare the exact error
 * text. The fixture fixes the file mode mask around each test, so modes do not depend on who runs
 * it. The last test goes through the command line, where the same errors gain a prefix and an exit
 * status.
 */
#include "tools/write_package.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/tree_listing.hpp"
#include "installation/extract_package.hpp"
#include "platform/paths.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Makes the parent directories too. The stream is a temporary, so the file is closed before its
// mode is set, and setting the mode explicitly overrides what the mask left at creation.
void write(const fs::path& path, const std::string& content, fs::perms permissions = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, permissions);
}

// A file that cannot be opened reads as an empty string, so callers must know that it exists.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the tests compare for one ZIP entry. Equality covers all three fields, so whole lists can
// be compared at once.
struct ArchivedEntry {
  std::string name;
  int method;
  std::uint32_t unix_mode;

  bool operator==(const ArchivedEntry&) const = default;
};

// Lets a failed comparison print entries readably, such as "Game/ method 0 mode 040755". The
// stream is set back to decimal so that later numbers are not printed in octal.
std::ostream& operator<<(std::ostream& out, const ArchivedEntry& entry) {
  return out << entry.name << " method " << entry.method << " mode 0" << std::oct << entry.unix_mode << std::dec;
}

// Lists the entries in the order they are stored, without sorting, so that the tests can check the
// order itself.
std::vector<ArchivedEntry> archived_entries(const fs::path& package) {
  int error = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks, so an archive whose headers
  // disagree fails to open.
  zip_t* archive = zip_open(platform::path_to_utf8(package).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open " + package.string());
  std::vector<ArchivedEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    // Unix systems keep the file mode in the upper 16 bits of the attributes. An entry marked for
    // another system gets mode 0, which matches no expected mode. The name is copied here because
    // libzip owns it and frees it with the archive.
    entries.push_back({stat.name, stat.comp_method, system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0});
  }
  zip_discard(archive);
  return entries;
}

class WritePackage : public ::testing::Test {
 protected:
  // The mask belongs to the whole process, so TearDown puts the old one back for the tests that
  // follow.
  void SetUp() override { previous_umask_ = testing::set_file_mode_mask(022); }
  void TearDown() override { testing::set_file_mode_mask(previous_umask_); }

  TempDir scratch_ = testing::make_scratch_dir();
  fs::path game_ = scratch_.path() / "Game";
  fs::path package_ = scratch_.path() / "game.zip";
  unsigned previous_umask_ = 0;
};

TEST_F(WritePackage, ExtractsToTheSameTree) {
  // Bytes that hardly compress, so the deflated data stays large. The fixed start value 7 gives
  // the same bytes on every run, and the unsigned arithmetic wraps without undefined behaviour.
  std::string large(300000, '\0');
  std::uint32_t state = 7;
  for (char& c : large) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  write(game_ / "vantorix.exe", "MZ game", fs::perms(0755));
  write(game_ / "resources" / "app.asar", large);
  write(game_ / "resources" / "empty.txt", "");
  write(game_ / "bin" / "helper", "#!/bin/sh\n", fs::perms(0755));
  write(game_ / "deep" / "a" / "b" / "c.txt", "deep");
  // The literal is split because a hex escape takes in every hex digit after it: joined up, the b
  // and e of "ber" would become part of the escape.
  write(game_ /
            "\xc3\xbc"
            "ber.txt",
        "unicode");
  // An empty directory has no file whose path could imply it, so it survives only with an entry of
  // its own.
  fs::create_directories(game_ / "saves");

  const Status written = write_package(game_, package_);
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  TempDir staging = testing::make_scratch_dir();
  auto payload = installation::extract_package(package_, staging.path());
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  EXPECT_EQ(payload->filename(), "Game");
  EXPECT_EQ(testing::list_tree(*payload), testing::list_tree(game_));
}

TEST_F(WritePackage, WritesSortedDeflatedEntriesWithNormalizedModesAndSameBytesEachTime) {
  // The modes are chosen to be normalized: 0600 becomes 0644, while 0700 and 04755 both become
  // 0755, which also drops the set-user-id bit.
  write(game_ / "b.txt", "b", fs::perms(0600));
  write(game_ / "b" / "c.txt", "c", fs::perms(04755));
  write(game_ / "a.txt", "a", fs::perms(0700));
  // Upper case sorts first, where names that differ only in case can both exist.
  const bool case_sensitive = !fs::exists(game_ / "B.txt");
  if (case_sensitive) {
    write(game_ / "B.txt", "B");
  } else {
    std::cout << "case skipped: B.txt beside b.txt: names that differ only in letter case are one file here\n";
  }
  // Where files carry no execute bit, none reaches the package.
  const std::uint32_t executable_mode = testing::files_carry_permission_bits() ? 0100755 : 0100644;

  ASSERT_TRUE(write_package(game_, package_).has_value());
  // Names are sorted within a directory, not as whole paths. As plain bytes "b.txt" would come
  // before "b/", since a dot sorts below a slash, but here the name b comes before b.txt, and its
  // contents follow it directly.
  std::vector<ArchivedEntry> expected = {
      {"Game/", ZIP_CM_STORE, 040755},
      {"Game/a.txt", ZIP_CM_DEFLATE, executable_mode},
      {"Game/b/", ZIP_CM_STORE, 040755},
      {"Game/b/c.txt", ZIP_CM_DEFLATE, executable_mode},
      {"Game/b.txt", ZIP_CM_DEFLATE, 0100644},
  };
  if (case_sensitive) expected.insert(expected.begin() + 1, {"Game/B.txt", ZIP_CM_DEFLATE, 0100644});
  EXPECT_EQ(archived_entries(package_), expected);

  const std::string first = read_bytes(package_);
  // Neither the older time nor the changed mode may show in the package: the time is not carried
  // over, and 0600 and 0644 both come out as 0644. The second run also replaces the package that
  // is already there.
  fs::last_write_time(game_ / "a.txt", fs::last_write_time(game_ / "a.txt") - std::chrono::hours(50));
  fs::permissions(game_ / "b.txt", fs::perms(0644));
  ASSERT_TRUE(write_package(game_, package_).has_value());
  EXPECT_EQ(read_bytes(package_), first);
}

TEST_F(WritePackage, NamesThePayloadAfterTheCanonicalDirectory) {
  write(game_ / "a.txt", "a");
  // The path ends in a slash and passes through "..", so its last component is empty; the name
  // Game has to come from the resolved directory.
  ASSERT_TRUE(write_package(game_ / "." / ".." / "Game" / "", package_).has_value());
  EXPECT_EQ(archived_entries(package_).front().name, "Game/");
}

TEST_F(WritePackage, RefusesWhatExtractionCouldNotReproduce) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything and work only on the
    // directory they are given.
    void (*make)(const fs::path& game);
    std::string message;  // "{}/" stands for the game directory, the path after it in this system's form
    // Why this system cannot hold such a tree, if it cannot.
    std::optional<std::string> unavailable;
  };
  // Gives no value when the system can hold the tree, and the reason for skipping when it cannot.
  const auto unless = [](bool available, const char* reason) {
    return available ? std::nullopt : std::optional<std::string>(reason);
  };
  // The probes run while this list is built, before any case does; the pipe probe therefore uses
  // the fixture's scratch directory and not a tree under test. In the last case the byte ff is no
  // valid UTF-8, and the message shows the replacement character ef bf bd in its place.
  const std::vector<Case> cases = {
      {"link", [](const fs::path& game) { fs::create_symlink("vantorix.exe", game / "link"); },
       "package tree holds a link: {}/link", unless(testing::links_can_be_made(), testing::no_links)},
      {"named pipe", [](const fs::path& game) { testing::make_named_pipe(game / "pipe"); },
       "package tree holds something that is neither a file nor a directory: {}/pipe",
       unless(testing::make_named_pipe(scratch_.path() / "probe-pipe"), testing::no_named_pipes)},
      {"backslash in a name", [](const fs::path& game) { write(game / "a\\b.txt", ""); },
       "file name would change in extraction: {}/a\\b.txt",
       unless(fs::path("a\\b").filename() == "a\\b", "a backslash separates directories on this system")},
      {"device name", [](const fs::path& game) { write(game / "data" / "aux.txt", ""); },
       "file name is not valid on Windows: {}/data/aux.txt",
       unless(!fs::path("a:b").has_root_name(), "Windows opens the device AUX instead")},
      {"short-name form of a directory", [](const fs::path& game) { fs::create_directories(game / "PROGRA~1"); },
       "file name is not valid on Windows: {}/PROGRA~1", std::nullopt},
      {"alternate data stream", [](const fs::path& game) { write(game / "vantorix.exe:hidden", ""); },
       "file name is not valid on Windows: {}/vantorix.exe:hidden",
       unless(!fs::path("a:b").has_root_name(), "a colon names a drive or a stream on this system")},
      {"name that is not UTF-8", [](const fs::path& game) { write(game / "bad\xff.txt", ""); },
       "file name is not valid UTF-8: {}/bad\xef\xbf\xbd.txt",
       unless(testing::names_hold_any_bytes(), testing::no_byte_names)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unavailable.has_value()) {
      std::cout << "case skipped: " << c.what << ": " << *c.unavailable << "\n";
      continue;
    }
    // Each case gets its own tree, so an entry left by an earlier case cannot cause the refusal.
    TempDir scratch = testing::make_scratch_dir();
    const fs::path game = scratch.path() / "Game";
    write(game / "vantorix.exe", "MZ");
    c.make(game);
    const Status written = write_package(game, scratch.path() / "game.zip");
    ASSERT_FALSE(written.has_value());
    // Swaps the placeholder for the real directory: "holds a link: {}/link" keeps its text up to
    // the braces, then the game path joined with "link". Skipping three characters drops the
    // braces and the slash, and make_preferred gives the rest this system's separators.
    const std::size_t at = c.message.find("{}/");
    const std::string message =
        c.message.substr(0, at) + (game / fs::path(c.message.substr(at + 3)).make_preferred()).string();
    EXPECT_EQ(written.error().to_string(), message);
    // A refused tree must leave no package behind, not even an incomplete one.
    EXPECT_FALSE(fs::exists(scratch.path() / "game.zip"));
  }
}

TEST_F(WritePackage, RefusesAPackageInsideTheTreeAndMissingOrWrongPaths) {
  write(game_ / "a.txt", "a");
  fs::create_directories(game_ / "sub");
  // The path resolves to game.zip directly inside the tree, although it takes a detour through
  // "..". The message repeats the path as it was given, not in resolved form.
  const Status inside = write_package(game_, game_ / "sub" / ".." / "game.zip");
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().to_string(),
            "package file lies inside the packaged tree: " + (game_ / "sub" / ".." / "game.zip").string());

  const Status file = write_package(game_ / "a.txt", package_);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().to_string(), "not a directory: " + (game_ / "a.txt").string());

  const Status missing = write_package(scratch_.path() / "missing", package_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), testing::missing_file_text(scratch_.path() / "missing"));

  // The tree is fine but the output's directory does not exist, so the chain names the package
  // file first and then the missing directory as the cause.
  const Status no_output_dir = write_package(game_, scratch_.path() / "missing" / "game.zip");
  ASSERT_FALSE(no_output_dir.has_value());
  EXPECT_EQ(
      no_output_dir.error().to_string(),
      "create package file " + (scratch_.path() / "missing" / "game.zip").string() + ": " +
          testing::missing_file_text(scratch_.path() / "missing"));
}

struct CommandRun {
  int status;
  std::string error_output;
};

// Keeps the status and the error text and drops the standard output, which these tests do not
// check.
CommandRun run_release_tool(const fs::path& scratch, const std::vector<std::string>& arguments) {
  const testing::ToolOutcome run = testing::run_release_tool(scratch, arguments);
  return {run.status, run.err};
}

TEST_F(WritePackage, CommandWritesThePackageOrReportsTheChain) {
  write(game_ / "vantorix.exe", "MZ", fs::perms(0755));
  const std::string game = game_.string();
  const std::string package = package_.string();

  const CommandRun written = run_release_tool(scratch_.path(), {"package", game, "--out", package});
  EXPECT_EQ(written.status, 0) << written.error_output;
  EXPECT_EQ(written.error_output, "");
  // One entry for the directory Game/ and one for vantorix.exe.
  EXPECT_EQ(archived_entries(package_).size(), 2u);

  const std::string inside = (game_ / "inside.zip").string();
  const CommandRun refused = run_release_tool(scratch_.path(), {"package", game, "--out", inside});
  EXPECT_EQ(refused.status, 1);
  // The command puts its own name and the tree in front of the text that write_package returns.
  EXPECT_EQ(refused.error_output,
            "vantorix-release: package " + game + ": package file lies inside the packaged tree: " + inside + "\n");

  // The argument lists lack both paths, lack the output, lack the tree, and carry one word too
  // many.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"package"}, {"package", game}, {"package", "--out", package},
                                             {"package", game, "--out", package, "extra"}}) {
    const CommandRun usage = run_release_tool(scratch_.path(), arguments);
    EXPECT_EQ(usage.status, 2) << arguments.size();
    EXPECT_EQ(usage.error_output, "usage: vantorix-release package DIR --out FILE.zip [--electron-executable PATH]\n")
        << arguments.size();
  }
}

}  // namespace
}  // namespace vantorix::tools
