/*
 * Runs write_file_atomically in scratch directories where something already stands in the way,
 * either at the temporary name or at the target. under() supplies the temporary path with one
 * phrase per step, and the front of the error chain then tells which step failed. A planted entry
 * has to disappear without its victims changing. A directory at the temporary name has to stop the
 * write with the old record intact, and a failed rename has to leave the new bytes under the
 * temporary name.
 */
#include "platform/whole_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/planted_entries.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/file_system.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

// The phrases differ so that a test can tell a failed write from a failed rename by the first
// element of the error chain.
AtomicWrite under(const fs::path& temporary) {
  return {.temporary = temporary,
          .write_context = "write the record",
          .rename_context = "activate the record",
          .flush_directory_context = "flush the record's directory"};
}

// Looks at the entry itself, so a link whose target is gone still counts as something. An error
// other than not-found also gives false.
bool names_nothing(const fs::path& path) {
  const Result<FileMetadata> metadata = metadata_no_follow(path);
  return !metadata.has_value() && metadata.error().is_not_found();
}

TEST(WriteFileAtomically, WhatIsLeftAtTheTemporaryNameIsRemovedItselfAndNeverWrittenThrough) {
  std::string not_made_here;
  for (const testing::Planted planted : testing::every_planted_entry) {
    const std::string name = testing::describe(planted);
    TempDir dir = testing::make_scratch_dir();
    const fs::path target = dir.path() / "record.json";
    const fs::path temporary = dir.path() / "record.json.tmp";
    ASSERT_TRUE(write_file(target, "old record").has_value());
    testing::make_victims(dir.path() / "victims");
    // A returned reason means that this kind of entry could not be made here. It is noted and the
    // loop goes on with the next kind.
    if (const auto reason = testing::plant(planted, temporary, dir.path() / "victims")) {
      not_made_here += "\n" + name + ": " + *reason;
      continue;
    }

    const Status written = write_file_atomically(target, "new record", under(temporary));
    ASSERT_TRUE(written.has_value()) << name << ": " << written.error().to_string();
    testing::expect_regular_file(target, name);
    EXPECT_EQ(read_file(target).value(), "new record") << name;
    EXPECT_TRUE(names_nothing(temporary)) << name;
    testing::expect_victims_untouched(dir.path() / "victims", name);
  }
  // Skipping waits until after the loop, so the kinds that could be planted have been checked by
  // then.
  if (!not_made_here.empty()) GTEST_SKIP() << "not checked:" << not_made_here;
}

TEST(WriteFileAtomically, ADirectoryAtTheTemporaryNameIsRefusedAndKeptWithItsContent) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path target = dir.path() / "record.json";
  const fs::path temporary = dir.path() / "record.json.tmp";
  ASSERT_TRUE(write_file(target, "old record").has_value());
  ASSERT_TRUE(platform::create_directory(temporary).has_value());
  ASSERT_TRUE(write_file(temporary / "kept", "kept bytes").has_value());

  const Status written = write_file_atomically(target, "new record", under(temporary));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().chain().front(), "write the record") << written.error().to_string();
  // A nonzero code shows that the refusal came from the operating system.
  EXPECT_NE(written.error().os_error(), 0);
  EXPECT_EQ(read_file(temporary / "kept").value(), "kept bytes");
  EXPECT_EQ(read_file(target).value(), "old record");
}

TEST(WriteFileAtomically, AFailedRenameKeepsTheWholeTemporaryFileUnderItsName) {
  TempDir dir = testing::make_scratch_dir();
  // A directory that holds an entry cannot be replaced by a file.
  const fs::path target = dir.path() / "record.json";
  ASSERT_TRUE(platform::create_directories(target / "occupied").has_value());

  const Status written = write_file_atomically(target, "new record", under(dir.path() / "record.json.tmp"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().chain().front(), "activate the record") << written.error().to_string();
  EXPECT_EQ(read_file(dir.path() / "record.json.tmp").value(), "new record");
  EXPECT_EQ(list_directory(target).value(), std::vector<std::string>{"occupied"});
}

}  // namespace
}  // namespace vantorix::platform
