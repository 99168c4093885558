#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/planted_entries.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

// A file an earlier run left is completed in place only when nothing else shares it: a second
// name, a link or a directory at its path is refused before a byte is written, and what it
// names stays as it was.
TEST(OpenSoleNameReadWrite, OpensOnlyAFileThatNoOtherNameShares) {
  std::string not_made_here;
  for (const testing::Planted planted : testing::every_planted_entry) {
    const std::string name = testing::describe(planted);
    TempDir dir = testing::make_scratch_dir();
    const fs::path staged = dir.path() / "staged.bin";
    testing::make_victims(dir.path() / "victims");
    if (const auto reason = testing::plant(planted, staged, dir.path() / "victims")) {
      not_made_here += "\n" + name + ": " + *reason;
      continue;
    }
    Result<File> opened = File::open_sole_name_read_write(staged, false);
    if (planted == testing::Planted::stale_file) {
      ASSERT_TRUE(opened.has_value()) << name << ": " << opened.error().to_string();
      const std::string before = read_file(staged).value();
      ASSERT_GT(before.size(), 2u);
      ASSERT_TRUE(opened->write_at(bytes_of("XY"), 1).has_value()) << name;
      ASSERT_TRUE(opened->close().has_value()) << name;
      EXPECT_EQ(read_file(staged).value(), before.substr(0, 1) + "XY" + before.substr(3)) << name;
    } else {
      EXPECT_FALSE(opened.has_value()) << name;
    }
    testing::expect_victims_untouched(dir.path() / "victims", name);
  }
  TempDir dir = testing::make_scratch_dir();
  ASSERT_TRUE(platform::create_directory(dir.path() / "staged.bin").has_value());
  EXPECT_FALSE(File::open_sole_name_read_write(dir.path() / "staged.bin", false).has_value()) << "a directory";
  if (!not_made_here.empty()) GTEST_SKIP() << "not checked:" << not_made_here;
}

}  // namespace
}  // namespace vantorix::platform
