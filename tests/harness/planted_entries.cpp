/*
 * Sets up and checks the cases in which a writer finds something already at its temporary name.
 * make_victims must run first, since plant makes links to its files and expect_victims_untouched
 * compares against the same names and bytes. After the writer under test has run, the two expect
 * functions show whether it replaced the planted entry itself or wrote through it.
 */
#include "harness/planted_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

#include "harness/system_features.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* victim_bytes = "the victim's own bytes";
constexpr const char* inside_bytes = "a file inside the victim directory";

// Turns the outcome of a filesystem call into plant's result: none for success, otherwise a reason
// the caller can report.
std::optional<std::string> made(const std::error_code& error) {
  if (!error) return std::nullopt;
  return "this system cannot make it: " + error.message();
}

}  // namespace

std::string describe(Planted planted) {
  switch (planted) {
    case Planted::stale_file:
      return "a stale file";
    case Planted::second_name_of_a_file:
      return "a second name of another file";
    case Planted::link_to_a_file:
      return "a link to another file";
    case Planted::link_to_nothing:
      return "a link to a name that nothing has";
    case Planted::link_to_a_directory:
      return "a link to a directory";
  }
  return "?";
}

// A failed ASSERT leaves only this function, so the caller goes on unless it checks for the
// failure itself.
void make_victims(const fs::path& victims) {
  ASSERT_TRUE(platform::create_directories(victims / "directory").has_value());
  ASSERT_TRUE(platform::write_file(victims / "file", victim_bytes).has_value());
  ASSERT_TRUE(platform::write_file(victims / "directory" / "inside", inside_bytes).has_value());
}

std::optional<std::string> plant(Planted planted, const fs::path& temporary, const fs::path& victims) {
  std::error_code error;
  switch (planted) {
    case Planted::stale_file:
      // A failed write is recorded as a test failure, not returned as a reason, because any system
      // can make a plain file.
      EXPECT_TRUE(platform::write_file(temporary, "{\"partial").has_value());
      return std::nullopt;
    case Planted::second_name_of_a_file:
      fs::create_hard_link(victims / "file", temporary, error);
      return made(error);
    case Planted::link_to_a_file:
    case Planted::link_to_nothing:
    case Planted::link_to_a_directory:
      break;
  }
  // Only the symbolic link cases get here; the stale file and the hard link have returned above.
  if (!links_can_be_made()) return std::string(no_links);
  if (planted == Planted::link_to_a_file) fs::create_symlink(victims / "file", temporary, error);
  // make_victims never creates "nothing", so the link dangles. A writer that followed it would
  // create that file, and the exact name list in expect_victims_untouched would then differ.
  if (planted == Planted::link_to_nothing) fs::create_symlink(victims / "nothing", temporary, error);
  if (planted == Planted::link_to_a_directory) fs::create_directory_symlink(victims / "directory", temporary, error);
  return made(error);
}

void expect_victims_untouched(const fs::path& victims, const std::string& case_name) {
  // Sorted because a directory listing has no promised order.
  std::vector<std::string> names = platform::list_directory(victims).value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"directory", "file"})) << case_name;
  EXPECT_EQ(platform::read_file(victims / "file").value(), victim_bytes) << case_name;
  EXPECT_EQ(platform::list_directory(victims / "directory").value(), std::vector<std::string>{"inside"}) << case_name;
  EXPECT_EQ(platform::read_file(victims / "directory" / "inside").value(), inside_bytes) << case_name;
}

void expect_regular_file(const fs::path& path, const std::string& case_name) {
  // The metadata is read without following links; otherwise a link to a regular file would pass.
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(path);
  ASSERT_TRUE(metadata.has_value()) << case_name << ": " << metadata.error().to_string();
  EXPECT_EQ(metadata->kind, platform::FileKind::regular) << case_name;
}

}  // namespace vantorix::testing
