// Entries whose full paths are longer than the system looks up: reached through an open
// directory they would be found, but every lookup fails as the full path's would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/directory.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryPathLimit, EntriesPastTheLimitFailAsTheirFullPathsDo) {
  TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path() / "tree";
  fs::create_directories(root);
  // Made one level at a time, each below the last: no single call names the whole path.
  const std::string level(200, 'd');
  std::string relative;
  int parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0);
  while (root.native().size() + relative.size() < 4200) {
    ASSERT_EQ(::mkdirat(parent, level.c_str(), 0755), 0);
    const int child = ::openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(parent);
    ASSERT_GE(parent = child, 0);
    relative += (relative.empty() ? "" : "/") + level;
  }
  const int file = ::openat(parent, "file", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(parent);
  const fs::path full = root / relative / "file";

  const Directory top = Directory::open(root).value();
  const std::string too_long = testing::failure_text(metadata_no_follow(full));
  EXPECT_NE(too_long, "(the call succeeded)");
  EXPECT_EQ(testing::failure_text(top.open_below(relative)), testing::failure_text(Directory::open(root / relative)));
  const std::size_t last = relative.rfind('/');
  const Result<Directory> near_end = top.open_below(relative.substr(0, last));
  if (near_end.has_value()) {
    EXPECT_EQ(testing::failure_text(near_end->metadata_no_follow(level + "/file")), too_long);
  }
  EXPECT_EQ(testing::failure_text(hash_tree(root)), too_long);
}

}  // namespace
}  // namespace vantorix::platform
