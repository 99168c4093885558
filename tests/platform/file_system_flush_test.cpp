#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

// Where each file is flushed by itself, the walk reaches every level and opens each file
// for writing: the flush must leave names and bytes as they were.
TEST(FlushFileSystem, FlushesANestedTreeAndLeavesItAsItWas) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path tree = scratch.path() / "tree";
  ASSERT_TRUE(platform::create_directories(tree / "data" / "deep" / "deeper").has_value());
  ASSERT_TRUE(platform::create_directories(tree / "empty").has_value());
  ASSERT_TRUE(write_file(tree / "game.exe", "MZ").has_value());
  ASSERT_TRUE(write_file(tree / "data" / "deep" / "deeper" / "asset.bin", std::string(70000, 'x')).has_value());
  ASSERT_TRUE(write_file(tree / "data" / "empty.txt", "").has_value());

  ASSERT_TRUE(flush_file_system(tree).has_value());

  EXPECT_EQ(read_file(tree / "game.exe").value(), "MZ");
  EXPECT_EQ(read_file(tree / "data" / "deep" / "deeper" / "asset.bin").value(), std::string(70000, 'x'));
  EXPECT_EQ(read_file(tree / "data" / "empty.txt").value(), "");
  EXPECT_EQ(list_directory(tree / "empty").value(), std::vector<std::string>{});
}

TEST(FlushFileSystem, FailsForWhatIsNoDirectory) {
  TempDir scratch = testing::make_scratch_dir();
  ASSERT_TRUE(write_file(scratch.path() / "file", "bytes").has_value());
  const Status missing = flush_file_system(scratch.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is_not_found()) << missing.error().to_string();
  EXPECT_FALSE(flush_file_system(scratch.path() / "file").has_value());
}

}  // namespace
}  // namespace vantorix::platform
