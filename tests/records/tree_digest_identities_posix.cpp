// The digest notes which file it read for each entry, so that a later step can tell a file
// that is still the one whose bytes entered the digest from one that has changed since.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(platform::create_directories(path.parent_path()).has_value());
  ASSERT_TRUE(platform::write_file(path, bytes).has_value()) << path;
}

platform::FileIdentity identity_of(const fs::path& path) {
  Result<platform::File> file = platform::File::open_read(path);
  EXPECT_TRUE(file.has_value()) << path;
  if (!file.has_value()) return {};
  Result<platform::FileIdentity> identity = file->identity();
  EXPECT_TRUE(identity.has_value()) << identity.error().to_string();
  return identity.value_or(platform::FileIdentity{});
}

struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Where the file system's clock is coarse, two changes within one of its ticks get the same
// time: the test's change must come after the tick of the file's last one.
void wait_for_a_later_change_time(const fs::path& path) {
  const struct stat before = status_of(path);
  const fs::path probe = path.parent_path() / ".probe";
  for (;;) {
    write(probe, "tick");
    const struct stat now = status_of(probe);
    if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
  }
  fs::remove(probe);
}

TEST(TreeDigestIdentities, NoteEachRegularFileInPathOrderAndNoneForALink) {
  const TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path() / "tree";
  write(root / "b.txt", "bee");
  // Longer than one read, so that the identity is taken around several.
  write(root / "a" / "x.bin", std::string(300 * 1024, 'x'));
  fs::create_symlink("b.txt", root / "a.lnk");

  TreeFileIdentities identities;
  const Result<std::string> noted = hash_tree(root, {}, nullptr, &identities);
  ASSERT_TRUE(noted.has_value()) << noted.error().to_string();
  EXPECT_EQ(*noted, hash_tree(root).value_or("<failed>"));
  // In path order: "a.lnk", "a/x.bin", "b.txt".
  ASSERT_EQ(identities.size(), 3u);
  EXPECT_FALSE(identities[0].has_value());
  EXPECT_EQ(identities[1], identity_of(root / "a" / "x.bin"));
  EXPECT_EQ(identities[2], identity_of(root / "b.txt"));
  EXPECT_NE(identities[1], identities[2]);
}

// Every change after the digest that could leave the file's size and even its modification
// time as they were still gives the file at that path another identity.
TEST(TreeDigestIdentities, ChangeAfterTheDigestGivesTheFileAnotherIdentity) {
  const auto keeping_modification_time = [](const fs::path& path, const std::function<void()>& change) {
    const struct stat before = status_of(path);
    change();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const struct {
    const char* label;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"the same bytes written again", [](const fs::path& path) { write(path, "level one"); }},
      {"other bytes of the same size, the modification time put back",
       [&](const fs::path& path) { keeping_modification_time(path, [&] { write(path, "LEVEL ONE"); }); }},
      {"replaced by a copy, the modification time put back",
       [&](const fs::path& path) {
         write(path.parent_path() / "copy", "level one");
         fs::rename(path.parent_path() / "copy", path);
         keeping_modification_time(path, [] {});
       }},
      {"its permissions changed", [](const fs::path& path) { fs::permissions(path, fs::perms::owner_all); }},
  };
  for (const auto& [label, change] : cases) {
    const TempDir scratch = testing::make_scratch_dir();
    const fs::path root = scratch.path() / "tree";
    write(root / "levels.bin", "level one");
    TreeFileIdentities identities;
    ASSERT_TRUE(hash_tree(root, {}, nullptr, &identities).has_value()) << label;
    ASSERT_EQ(identities.size(), 1u) << label;
    ASSERT_EQ(identities[0], identity_of(root / "levels.bin")) << label;
    wait_for_a_later_change_time(root / "levels.bin");
    change(root / "levels.bin");
    EXPECT_NE(identities[0], identity_of(root / "levels.bin")) << label;
  }
}

}  // namespace
}  // namespace vantorix
