/*
 * Checks the note that a failed self-update leaves for a later start. Recording writes one file in
 * the updater directory, and taking it returns the text for display and deletes the file. The
 * second test writes the file directly to see how arbitrary bytes are turned into a displayable
 * line.
 */
#include "self_update/self_update_failure_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/updater_sandbox.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;

// Taking gives nullopt both before anything is recorded and after the record has been taken.
TEST(SelfUpdateFailureRecord, ARecordedFailureIsTakenOnceAndLeavesNothingBehind) {
  testing::UpdaterSandbox sandbox;
  EXPECT_EQ(take_self_update_failure(), std::nullopt);
  record_self_update_failure(Error::message("Windows updater signature is not trusted")
                                 .context("verify staged updater platform signature"));
  // A later failure replaces the earlier one.
  record_self_update_failure(Error::message("staged updater changed before activation"));
  EXPECT_EQ(take_self_update_failure(), "Could not update the updater: staged updater changed before activation");
  EXPECT_EQ(take_self_update_failure(), std::nullopt);
  EXPECT_TRUE(sandbox.leftovers().empty());
}

// The record is a file anybody may have written; what reaches the screen is one bounded line.
TEST(SelfUpdateFailureRecord, AHostileRecordIsShownAsOneCleanBoundedLine) {
  testing::UpdaterSandbox sandbox;
  const fs::path record = sandbox.updater_root() / self_update_failure_file_name;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> shown;
  };
  // In the first case each control byte becomes one space: \r\n gives two, as do \t and \x7f, and
  // the final line break is trimmed. Each ill-formed byte becomes U+FFFD. Of the 3145728 bytes in
  // the last case, 4096 are shown after the prefix.
  const std::vector<Case> cases = {
      {"control characters and a line break", "a\x1b[2J\r\nb\t\x7f" "c\n", "Could not update the updater: a [2J  b  c"},
      {"ill-formed UTF-8", "bad \xff\xfe", "Could not update the updater: bad \xef\xbf\xbd\xef\xbf\xbd"},
      {"nothing but blanks", " \n\n", std::nullopt},
      {"many megabytes", std::string(3 << 20, 'x'), "Could not update the updater: " + std::string(4096, 'x')},
  };
  fs::create_directories(sandbox.updater_root());
  for (const Case& c : cases) {
    platform::write_file(record, c.bytes).value();
    EXPECT_EQ(take_self_update_failure(), c.shown) << c.name;
    // The file goes even when there was nothing to show, so a blank record isn't read again at the
    // next start.
    EXPECT_FALSE(fs::exists(record)) << c.name;
  }
}

}  // namespace
}  // namespace vantorix::self_update
