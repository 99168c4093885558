/*
 * Checks a temporary directory that deletes itself when its object goes out of scope, using real
 * directories below a scratch parent that cleans up in turn.
 */
#include "system_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix {
namespace {

TEST(TempDir, CreatesPrefixedDirectoryAndRemovesItWithContents) {
  TempDir parent = testing::make_scratch_dir();
  std::filesystem::path created;
  {
    auto dir = TempDir::create(parent.path(), ".vantorix-update-");
    ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
    created = dir->path();
    EXPECT_EQ(created.parent_path(), parent.path());
    const std::string name = created.filename().string();
    ASSERT_EQ(name.size(), std::string_view(".vantorix-update-").size() + 6);
    EXPECT_TRUE(name.starts_with(".vantorix-update-"));
    // The cast keeps isalnum defined, since a plain char may be negative for bytes above 127.
    for (const char c : name.substr(name.size() - 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    ASSERT_TRUE(platform::create_directories(created / "a" / "b").has_value());
    ASSERT_TRUE(platform::write_file(created / "a" / "b" / "f", "x").has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(created));
}

TEST(TempDir, KeptDirectorySurvivesRelease) {
  TempDir parent = testing::make_scratch_dir();
  std::filesystem::path kept;
  {
    auto dir = TempDir::create(parent.path(), "keep-");
    ASSERT_TRUE(dir.has_value());
    // keep() ends the automatic removal and hands back the path, so the end of the block leaves
    // the directory to the parent's own cleanup.
    kept = dir->keep();
  }
  EXPECT_TRUE(std::filesystem::is_directory(kept));
}

TEST(TempDir, MissingParentFailsWithTheOperatingSystemError) {
  TempDir parent = testing::make_scratch_dir();
  auto dir = TempDir::create(parent.path() / "missing", "x-");
  ASSERT_FALSE(dir.has_value());
  // A plain directory creation below the same missing parent fails alike, which gives the system's
  // own wording on whatever platform runs the test.
  EXPECT_EQ(dir.error().to_string(), testing::failure_text(platform::create_directory(parent.path() / "missing" / "x")));
}

}  // namespace
}  // namespace vantorix
