#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness/scratch_dir.hpp"
#include "platform/file.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

mode_t permissions_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// A file completed in place ends with the permissions a fresh staged file gets, whatever an
// earlier run or anyone else left on it; a fifo in its place is refused at once instead of
// being waited on.
TEST(OpenSoleNameReadWrite, GivesTheStagedPermissionsAndNeverWaitsOnAFifo) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path staged = dir.path() / "staged.bin";
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct Case {
    mode_t left;
    bool executable;
    mode_t expected;
  };
  for (const Case& c : {Case{06777, false, 0644}, Case{0600, true, 0755}, Case{0755, false, 0644}, Case{0644, true, 0755}}) {
    ASSERT_TRUE(write_file(staged, "bytes").has_value());
    ASSERT_EQ(::chmod(staged.c_str(), c.left), 0);
    Result<File> opened = File::open_sole_name_read_write(staged, c.executable);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    EXPECT_EQ(permissions_of(staged), c.expected & ~mask) << std::oct << c.left << " " << c.executable;
  }

  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Result<File> opened = File::open_sole_name_read_write(fifo, false);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().to_string(), "not a regular file");
}

}  // namespace
}  // namespace vantorix::platform
