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

Status flush_file_system(const Path& inside) {
  VTX_ASSIGN_OR_RETURN(const FileSystemFlush flush, FileSystemFlush::open(inside));
  return flush.flush();
}

// The flush of the volume and the flush of one tree answer alike for what they are given.
const struct {
  const char* name;
  Status (*flush)(const Path&);
} flushes[] = {{"FileSystemFlush", flush_file_system},
               {"flush_tree", flush_tree},
               {"flush_tree_sharing_files", flush_tree_sharing_files}};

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

  for (const auto& f : flushes) {
    const Status flushed = f.flush(tree);
    ASSERT_TRUE(flushed.has_value()) << f.name << ": " << flushed.error().to_string();

    EXPECT_EQ(read_file(tree / "game.exe").value(), "MZ") << f.name;
    EXPECT_EQ(read_file(tree / "data" / "deep" / "deeper" / "asset.bin").value(), std::string(70000, 'x')) << f.name;
    EXPECT_EQ(read_file(tree / "data" / "empty.txt").value(), "") << f.name;
    EXPECT_EQ(list_directory(tree / "empty").value(), std::vector<std::string>{}) << f.name;
  }
}

TEST(FlushFileSystem, FailsForWhatIsNoDirectory) {
  TempDir scratch = testing::make_scratch_dir();
  ASSERT_TRUE(write_file(scratch.path() / "file", "bytes").has_value());
  for (const auto& f : flushes) {
    const Status missing = f.flush(scratch.path() / "missing");
    ASSERT_FALSE(missing.has_value()) << f.name;
    EXPECT_TRUE(missing.error().is_not_found()) << f.name << ": " << missing.error().to_string();
    EXPECT_FALSE(f.flush(scratch.path() / "file").has_value()) << f.name;
  }
}

}  // namespace
}  // namespace vantorix::platform
