#include "package_reading/safe_relative_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorix::package_reading {
namespace {

TEST(SafeRelativePath, KeepsNamesInsideTheRootAndDropsWhatWouldLeadElsewhere) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"Game/vantorix.exe", "Game/vantorix.exe"},
      {"Game\\bin\\game.exe", "Game/bin/game.exe"},
      {"Game/sub/../a.txt", "Game/a.txt"},
      {"Game/./a.txt", "Game/a.txt"},
      {"Game//a.txt", "Game/a.txt"},
      {"Game/", "Game"},
      {"Game\\", "Game"},
      {"Game/..", ""},
      {"", ""},
      {"/", ""},
      // Roots, drives and shares are dropped, so absolute names become relative.
      {"/abs/x", "abs/x"},
      {"\\abs\\x", "abs/x"},
      {"C:\\abs\\x", "abs/x"},
      {"c:/abs/x", "abs/x"},
      {"C:abs\\x", "abs/x"},
      {"\\\\server\\share\\abs\\x", "abs/x"},
      {"//server/share/abs/x", "abs/x"},
      {"\\\\?\\C:\\abs\\x", "abs/x"},
      {"\\\\?\\UNC\\server\\share\\abs\\x", "abs/x"},
      {"\\\\.\\PhysicalDrive0\\x", "x"},
      // A colon later in a name is an ordinary character here.
      {"Game/C:/x", "Game/C:/x"},
      {"1:/x", "1:/x"},
      {"...", "..."},
      {"Game/..a/b..", "Game/..a/b.."},
      // Nothing may climb above the root, not even through a prefix.
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"Game/../../x", std::nullopt},
      {"Game\\..\\..\\x", std::nullopt},
      {"/../x", std::nullopt},
      {"C:..\\x", std::nullopt},
      {"\\\\server\\share\\..\\x", std::nullopt},
      {"a/b/../../../x", std::nullopt},
      {std::string("Game/a\0.txt", 11), std::nullopt},
      {std::string("\0", 1), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_relative_path(c.name), c.path) << "name: " << c.name;
}

}  // namespace
}  // namespace vantorix::package_reading
