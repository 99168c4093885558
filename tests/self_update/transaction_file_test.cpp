/*
 * Writes the self-update transaction into scratch directories and checks both steps of the writer:
 * the record goes to a temporary name made from the process id, then a rename gives it its final
 * name. The tests plant obstacles at one name or the other before the call and look at what is
 * left after it. They work only as long as the temporary name built here is the one the writer
 * uses.
 */
#include "self_update/transaction_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/planted_entries.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;

// The two paths need not exist, as the writer only records them. The digest is 64 hexadecimal
// digits, the length of a SHA-256.
const SelfUpdateTransaction transaction{1, "stable/VantorixUpdater.exe", "staged/VantorixUpdater.exe",
                                        std::string(64, 'c')};

// For process 1234 this gives .self-update-transaction-1234.tmp. With any other name the planted
// entries would not be in the writer's way and the tests would check nothing.
std::string temporary_name() {
  return ".self-update-transaction-" + std::to_string(platform::process_id()) + ".tmp";
}

SelfUpdateTransaction read_transaction(const fs::path& path) {
  return parse_self_update_transaction(platform::read_file(path).value()).value();
}

TEST(WriteSelfUpdateTransaction, WhatIsLeftAtTheTemporaryNameIsRemovedItselfAndNeverWrittenThrough) {
  std::string not_made_here;
  for (const testing::Planted planted : testing::every_planted_entry) {
    const std::string name = testing::describe(planted);
    TempDir dir = testing::make_scratch_dir();
    testing::make_victims(dir.path() / "victims");
    // A reason comes back when this system cannot make such an entry. It is collected and the loop
    // goes on; the test is marked as skipped only at the end, after the others were checked.
    if (const auto reason = testing::plant(planted, dir.path() / temporary_name(), dir.path() / "victims")) {
      not_made_here += "\n" + name + ": " + *reason;
      continue;
    }

    const Status written = write_self_update_transaction(dir.path(), transaction);
    ASSERT_TRUE(written.has_value()) << name << ": " << written.error().to_string();
    const fs::path path = dir.path() / self_update_transaction_file_name;
    testing::expect_regular_file(path, name);
    EXPECT_EQ(read_transaction(path), transaction) << name;
    // A third name would be a temporary file left behind.
    EXPECT_EQ(platform::list_directory(dir.path()).value().size(), 2u) << name << ": the transaction and the victims";
    testing::expect_victims_untouched(dir.path() / "victims", name);
  }
  if (!not_made_here.empty()) GTEST_SKIP() << "not checked:" << not_made_here;
}

TEST(WriteSelfUpdateTransaction, FailuresNameTheStepAndAFailedRenameKeepsTheWholeRecord) {
  TempDir dir = testing::make_scratch_dir();
  // The directory holds an entry, so the writer cannot put its file at this name and fails in the
  // first step.
  ASSERT_TRUE(platform::create_directories(dir.path() / temporary_name() / "occupied").has_value());
  const Status not_written = write_self_update_transaction(dir.path(), transaction);
  ASSERT_FALSE(not_written.has_value());
  // The front of the chain is the outermost context, which names the step; the system's own
  // message is not compared.
  EXPECT_EQ(not_written.error().chain().front(), "write updater self-update transaction")
      << not_written.error().to_string();
  // Clears the way for the first step, so that the next call gets as far as the rename.
  ASSERT_TRUE(platform::remove_all(dir.path() / temporary_name()).has_value());

  // A directory that holds an entry cannot be replaced by the file.
  ASSERT_TRUE(platform::create_directories(dir.path() / self_update_transaction_file_name / "occupied").has_value());
  const Status not_activated = write_self_update_transaction(dir.path(), transaction);
  ASSERT_FALSE(not_activated.has_value());
  EXPECT_EQ(not_activated.error().chain().front(), "activate updater self-update transaction")
      << not_activated.error().to_string();
  // The temporary file outlives the failed rename and still parses to the full record.
  EXPECT_EQ(read_transaction(dir.path() / temporary_name()), transaction);
}

}  // namespace
}  // namespace vantorix::self_update
