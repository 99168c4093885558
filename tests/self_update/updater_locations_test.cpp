#include "self_update/updater_locations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterLocations, SamePathResolvesLinksButNeverFoldsCase) {
  if (!testing::links_can_be_made()) GTEST_SKIP() << testing::no_links;
  TempDir scratch = testing::make_scratch_dir();
  const Path file = scratch.path() / "VantorixUpdater.exe";
  platform::write_file(file, "x").value();
  fs::create_directory_symlink(scratch.path(), scratch.path() / "link");
  EXPECT_TRUE(same_updater_path(file, scratch.path() / "link" / "VantorixUpdater.exe"));
  EXPECT_TRUE(same_updater_path(file, scratch.path() / "." / "VantorixUpdater.exe"));
  EXPECT_FALSE(same_updater_path(file, scratch.path() / "vantorixupdater.exe"));
  // Paths that do not resolve are compared as written.
  EXPECT_TRUE(same_updater_path("/missing/a/./b", "/missing/a/b/"));
  EXPECT_FALSE(same_updater_path("/missing/A/b", "/missing/a/b"));
  EXPECT_FALSE(same_updater_path(file, "/missing/VantorixUpdater.exe"));
}

TEST(UpdaterLocations, StagedPathsMustResolveInsideTheStagingRoot) {
  if (!testing::links_can_be_made()) GTEST_SKIP() << testing::no_links;
  TempDir scratch = testing::make_scratch_dir();
  const Path root = scratch.path() / "self-updates";
  fs::create_directories(root / "updater-abc123");
  platform::write_file(root / "updater-abc123" / "self-update-transaction.json", "{}").value();
  fs::create_directories(scratch.path() / "self-updates-evil");
  platform::write_file(scratch.path() / "self-updates-evil" / "t.json", "{}").value();
  platform::write_file(scratch.path() / "outside.json", "{}").value();
  fs::create_symlink(scratch.path() / "outside.json", root / "updater-abc123" / "link.json");
  fs::create_directory_symlink(scratch.path(), root / "up");

  struct Case {
    Path path;
    Path root;
    std::string error;  // empty: inside
  };
  const std::string r = root.string();
  const std::vector<Case> cases = {
      {root / "updater-abc123" / "self-update-transaction.json", root, ""},
      {root / "up" / "self-updates" / "updater-abc123", root, ""},
      {"self-updates/updater-abc123/self-update-transaction.json", root,
       "self-update transaction path must be absolute"},
      {root / "updater-abc123" / "missing.json", root,
       "resolve self-update transaction path " + r + "/updater-abc123/missing.json: No such file or directory"},
      {root / "updater-abc123" / "self-update-transaction.json", scratch.path() / "missing-root",
       "resolve updater staging root " + scratch.path().string() + "/missing-root: No such file or directory"},
      {scratch.path() / "outside.json", root, "self-update transaction escaped the updater staging directory"},
      {root / "updater-abc123" / "link.json", root, "self-update transaction escaped the updater staging directory"},
      {root / "up" / "outside.json", root, "self-update transaction escaped the updater staging directory"},
      {root / ".." / "outside.json", root, "self-update transaction escaped the updater staging directory"},
      {scratch.path() / "self-updates-evil" / "t.json", root,
       "self-update transaction escaped the updater staging directory"},
  };
  for (const Case& c : cases) {
    const Status checked = ensure_within_staging(c.path, c.root, "self-update transaction");
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.path << ": " << checked.error().to_string();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.path;
      EXPECT_EQ(checked.error().to_string(), c.error);
    }
  }
}

TEST(UpdaterLocations, RemovePathTakesFilesTreesAndLinksButNeverFollowsThem) {
  if (!testing::links_can_be_made()) GTEST_SKIP() << testing::no_links;
  TempDir scratch = testing::make_scratch_dir();
  const Path kept = scratch.path() / "kept";
  fs::create_directories(kept);
  platform::write_file(kept / "file", "keep").value();
  const Path tree = scratch.path() / "tree";
  fs::create_directories(tree / "a" / "b");
  platform::write_file(tree / "a" / "b" / "c", "x").value();
  fs::create_directory_symlink(kept, tree / "a" / "to-kept");
  fs::create_directory_symlink(kept, scratch.path() / "link");
  platform::write_file(scratch.path() / "file", "x").value();

  for (const char* name : {"tree", "link", "file", "missing"}) {
    EXPECT_TRUE(remove_path(scratch.path() / name).has_value()) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / name))) << name;
  }
  EXPECT_EQ(platform::read_file(kept / "file").value(), "keep");
}

TEST(UpdaterLocations, OnlyARegularFileIsAnUpdaterExecutable) {
  TempDir scratch = testing::make_scratch_dir();
  platform::write_file(scratch.path() / "VantorixUpdater.exe", "x").value();
  EXPECT_TRUE(require_updater_executable(scratch.path() / "VantorixUpdater.exe").has_value());
  for (const Path& path : {scratch.path(), scratch.path() / "missing.exe"}) {
    const Status required = require_updater_executable(path);
    ASSERT_FALSE(required.has_value());
    EXPECT_EQ(required.error().to_string(), "updater executable is missing from " + path.string());
    const Status started = start_updater_executable(path);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().to_string(), "updater executable is missing from " + path.string());
  }
  // A file that the system cannot execute, refused in the system's own words.
  const Path not_a_program = scratch.path() / "VantorixUpdater.exe";
  const Status started = start_updater_executable(not_a_program);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().to_string(),
            "start updater executable: " + testing::failure_text(platform::spawn_detached(not_a_program, {}, std::nullopt)));
}

}  // namespace
}  // namespace vantorix::self_update
