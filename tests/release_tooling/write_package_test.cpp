/*
 * Builds small directory trees on disk, packs them with write_package and checks the archive in
 * three ways: by extracting it again, by reading its entries with libzip, and by comparing raw
 * bytes. Trees that must be refused are checked for the exact error text. The last test runs the
 * release tool through the shell and checks its exit status and error output. The fixture supplies
 * a scratch directory for each test and fixes the umask, so modes don't depend on the environment.
 */
#include "release_tooling/write_package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "installation/extract_package.hpp"
#include "platform/platform.hpp"
#include "support/scratch_dir.hpp"
#include "support/tree_listing.hpp"

namespace vantorix::release_tooling {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Creates missing parent directories first. The mode is set after the content is written, so the
// umask has no say in it. The stream is a temporary that closes at the end of its statement, which
// puts the content on disk before the mode changes.
void write(const fs::path& path, const std::string& content, fs::perms permissions = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, permissions);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the archive itself records about an entry, read without extracting it. unix_mode holds the
// file type bits too, so a plain file with mode 0644 shows as 0100644 and a directory with 0755 as
// 040755.
struct ArchivedEntry {
  std::string name;
  int method;
  std::uint32_t unix_mode;

  bool operator==(const ArchivedEntry&) const = default;
};

// Modes print in octal to match the literals in the tests. std::oct stays set on a stream, so
// std::dec puts it back for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const ArchivedEntry& entry) {
  return out << entry.name << " method " << entry.method << " mode 0" << std::oct << entry.unix_mode << std::dec;
}

std::vector<ArchivedEntry> archived_entries(const fs::path& package) {
  int error = 0;
  // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers disagree
  // fails to open here.
  zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open " + package.string());
  std::vector<ArchivedEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    // Unix systems keep the mode in the upper 16 bits of the external attributes: 0100644 is
    // stored as 0100644 << 16. An entry marked for another system gets mode 0, which matches no
    // expected entry.
    entries.push_back({stat.name, stat.comp_method, system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0});
  }
  // Nothing was changed, so the archive is closed by discarding it. The names were copied into
  // strings before this, as libzip's own pointers end with the archive.
  zip_discard(archive);
  return entries;
}

class WritePackage : public ::testing::Test {
 protected:
  // With mask 022 the directories that create_directories makes get mode 0755. The mask belongs to
  // the whole process, so TearDown puts the previous one back.
  void SetUp() override { previous_umask_ = ::umask(022); }
  void TearDown() override { ::umask(previous_umask_); }

  // Must stay ahead of game_ and package_, whose initializers read its path.
  TempDir scratch_ = testing::make_scratch_dir();
  fs::path game_ = scratch_.path() / "Game";
  fs::path package_ = scratch_.path() / "game.zip";
  mode_t previous_umask_ = 0;
};

TEST_F(WritePackage, ExtractsToTheSameTree) {
  std::string large(300000, '\0');
  std::uint32_t state = 7;
  // A linear congruential generator with a fixed seed gives the same bytes in each run, with
  // little for deflate to shorten. The top byte of the 32-bit state is taken: from seed 7 the
  // first state is 3429651764, which gives 204.
  for (char& c : large) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  write(game_ / "vantorix.exe", "MZ game", fs::perms(0755));
  write(game_ / "resources" / "app.asar", large);
  write(game_ / "resources" / "empty.txt", "");
  write(game_ / "bin" / "helper", "#!/bin/sh\n", fs::perms(0755));
  write(game_ / "deep" / "a" / "b" / "c.txt", "deep");
  // The literal is split after \xbc because the b that follows is a hex digit and would be read as
  // part of the escape.
  write(game_ /
            "\xc3\xbc"
            "ber.txt",
        "unicode");
  // An empty directory has no file whose path could imply it, so it survives just if it gets an
  // entry of its own.
  fs::create_directories(game_ / "saves");

  const Status written = write_package(game_, package_);
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  TempDir staging = testing::make_scratch_dir();
  auto payload = installation::extract_package(package_, staging.path());
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  EXPECT_EQ(payload->filename(), "Game");
  EXPECT_EQ(testing::list_tree(*payload), testing::list_tree(game_));
}

// Order goes by path component and byte value: B comes before a, and directory b with its content
// comes before b.txt, although '.' sorts before '/' in the full names. Modes shrink to two: 0600
// becomes 0644, while 0700 and 04755 become 0755, which drops the setuid bit.
TEST_F(WritePackage, WritesSortedDeflatedEntriesWithNormalizedModesAndSameBytesEachTime) {
  write(game_ / "b.txt", "b", fs::perms(0600));
  write(game_ / "b" / "c.txt", "c", fs::perms(04755));
  write(game_ / "a.txt", "a", fs::perms(0700));
  write(game_ / "B.txt", "B");

  ASSERT_TRUE(write_package(game_, package_).has_value());
  EXPECT_EQ(archived_entries(package_), (std::vector<ArchivedEntry>{
                                            {"Game/", ZIP_CM_STORE, 040755},
                                            {"Game/B.txt", ZIP_CM_DEFLATE, 0100644},
                                            {"Game/a.txt", ZIP_CM_DEFLATE, 0100755},
                                            {"Game/b/", ZIP_CM_STORE, 040755},
                                            {"Game/b/c.txt", ZIP_CM_DEFLATE, 0100755},
                                            {"Game/b.txt", ZIP_CM_DEFLATE, 0100644},
                                        }));

  const std::string first = read_bytes(package_);
  // Neither the file time nor a mode that normalizes to the same value may reach the archive.
  // b.txt goes from 0600 to 0644 here, and both are stored as 0644. The second run also writes
  // over the first package.
  fs::last_write_time(game_ / "a.txt", fs::last_write_time(game_ / "a.txt") - std::chrono::hours(50));
  fs::permissions(game_ / "b.txt", fs::perms(0644));
  ASSERT_TRUE(write_package(game_, package_).has_value());
  EXPECT_EQ(read_bytes(package_), first);
}

TEST_F(WritePackage, NamesThePayloadAfterTheCanonicalDirectory) {
  write(game_ / "a.txt", "a");
  // The path ends in a separator, so its own last component is empty; the name Game can come only
  // from resolving it.
  ASSERT_TRUE(write_package(game_ / "." / ".." / "Game" / "", package_).has_value());
  EXPECT_EQ(archived_entries(package_).front().name, "Game/");
}

TEST_F(WritePackage, RefusesWhatExtractionCouldNotReproduce) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer. An ASSERT
    // inside one leaves just the lambda, not the test.
    void (*make)(const fs::path& game);
    std::string message;  // "{}" stands for the game directory
  };
  const std::vector<Case> cases = {
      {"link", [](const fs::path& game) { fs::create_symlink("vantorix.exe", game / "link"); },
       "package tree holds a link: {}/link"},
      {"named pipe", [](const fs::path& game) { ASSERT_EQ(::mkfifo((game / "pipe").c_str(), 0644), 0); },
       "package tree holds something that is neither a file nor a directory: {}/pipe"},
      {"backslash in a name", [](const fs::path& game) { write(game / "a\\b.txt", ""); },
       "file name would change in extraction: {}/a\\b.txt"},
      {"name that is not UTF-8", [](const fs::path& game) { write(game / "bad\xff.txt", ""); },
       "file name is not valid UTF-8: {}/bad\xef\xbf\xbd.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a scratch directory of its own, so an entry left by one case can't cause the
    // refusal of the next.
    TempDir scratch = testing::make_scratch_dir();
    const fs::path game = scratch.path() / "Game";
    write(game / "vantorix.exe", "MZ");
    c.make(game);
    const Status written = write_package(game, scratch.path() / "game.zip");
    ASSERT_FALSE(written.has_value());
    std::string message = c.message;
    message.replace(message.find("{}"), 2, game.string());
    EXPECT_EQ(written.error().to_string(), message);
    // A refusal leaves no package file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(scratch.path() / "game.zip"));
  }
}

TEST_F(WritePackage, RefusesAPackageInsideTheTreeAndMissingOrWrongPaths) {
  write(game_ / "a.txt", "a");
  fs::create_directories(game_ / "sub");
  // The path climbs out of sub and ends up directly in the tree, so it has to be resolved before
  // the comparison. The message still shows it as the caller wrote it.
  const Status inside = write_package(game_, game_ / "sub" / ".." / "game.zip");
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().to_string(),
            "package file lies inside the packaged tree: " + (game_ / "sub/../game.zip").string());

  const Status file = write_package(game_ / "a.txt", package_);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().to_string(), "not a directory: " + (game_ / "a.txt").string());

  // The missing tree yields the bare system message, while a missing output directory below adds
  // the step and the path.
  const Status missing = write_package(scratch_.path() / "missing", package_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");

  const Status no_output_dir = write_package(game_, scratch_.path() / "missing" / "game.zip");
  ASSERT_FALSE(no_output_dir.has_value());
  EXPECT_EQ(
      no_output_dir.error().to_string(),
      "create package file " + (scratch_.path() / "missing" / "game.zip").string() + ": No such file or directory");
}

struct CommandRun {
  int status;
  std::string error_output;
};

// The arguments go to the shell as they are, so callers put paths in single quotes. Error output
// is sent to a file in the scratch directory and read back once the tool has ended.
CommandRun run_release_tool(const fs::path& scratch, const std::string& arguments) {
  const fs::path errors = scratch / "stderr.txt";
  const std::string command =
      std::string(VANTORIX_RELEASE_EXECUTABLE) + " " + arguments + " 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. A run ended by a signal gives -1, which
  // equals none of the expected codes.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_bytes(errors)};
}

TEST_F(WritePackage, CommandWritesThePackageOrReportsTheChain) {
  write(game_ / "vantorix.exe", "MZ", fs::perms(0755));
  const std::string quoted_game = "'" + game_.string() + "'";
  const std::string quoted_package = "'" + package_.string() + "'";

  const CommandRun written = run_release_tool(scratch_.path(), "package " + quoted_game + " --out " + quoted_package);
  EXPECT_EQ(written.status, 0) << written.error_output;
  EXPECT_EQ(written.error_output, "");
  // The two entries are the directory Game/ and the file in it.
  EXPECT_EQ(archived_entries(package_).size(), 2u);

  fs::create_symlink("vantorix.exe", game_ / "link");
  // A failed run exits with 1 and prints one line that goes from the program to the step to the
  // cause. Wrong arguments, tried below, exit with 2 and print the usage line instead.
  const CommandRun refused = run_release_tool(scratch_.path(), "package " + quoted_game + " --out " + quoted_package);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error_output, "vantorix-release: package " + game_.string() +
                                      ": package tree holds a link: " + (game_ / "link").string() + "\n");

  for (const std::string& arguments :
       std::vector<std::string>{"package", "package " + quoted_game, "package --out " + quoted_package,
                                "package " + quoted_game + " --out " + quoted_package + " extra"}) {
    const CommandRun usage = run_release_tool(scratch_.path(), arguments);
    EXPECT_EQ(usage.status, 2) << arguments;
    EXPECT_EQ(usage.error_output, "usage: vantorix-release package DIR --out FILE.zip\n") << arguments;
  }
}

}  // namespace
}  // namespace vantorix::release_tooling
