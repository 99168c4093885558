#include "support/path_parts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantorix {
namespace {

struct PathCase {
  std::filesystem::path path;
  std::optional<std::filesystem::path> parent;
  std::optional<std::filesystem::path> name;
};

void expect_cases(const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    EXPECT_EQ(parent_directory(c.path), c.parent) << c.path;
    EXPECT_EQ(final_name(c.path), c.name) << c.path;
  }
}

TEST(PathParts, ARootHasNeitherParentNorName) {
  expect_cases({
      {"", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"/.", std::nullopt, std::nullopt},
      {"/./", std::nullopt, std::nullopt},
      {"/a", "/", "a"},
      {"/a/./b/", "/a", "b"},
      {"/a/..", "/a", std::nullopt},
      {"a", "", "a"},
      {"a/b", "a", "b"},
  });
}

// A Windows root is a root name and a root directory, two components that are still one root.
TEST(PathParts, ADriveRootHasNeitherParentNorName) {
  if (!std::filesystem::path("C:/").has_root_name()) GTEST_SKIP() << "paths on this system have no drive letters";
  expect_cases({
      {"C:/", std::nullopt, std::nullopt},
      {"C:\\.", std::nullopt, std::nullopt},
      {"C:\\games", "C:\\", "games"},
      {"C:/games/Vantorix/", "C:/games", "Vantorix"},
  });
}

}  // namespace
}  // namespace vantorix
