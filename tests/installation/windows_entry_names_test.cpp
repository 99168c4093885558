/*
 * Tests two checks on ZIP entry names for Windows: one judges a single path component by
 * component, the other gathers all paths and looks for names that differ only in letter case. Both
 * are driven by tables of accepted and refused names, and refusals are compared by their full
 * message.
 */
#include "installation/windows_entry_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorix::installation {
namespace {

// A device name counts in either letter case and with whatever follows the first dot left out:
// "Con.tar.gz" is judged as "Con", and "CON .txt" as "CON" once the space is dropped. Near misses
// must pass: COM10 has two digits, LPT has none, CONIN lacks its "$", and in "x.CON" the device
// name comes after the dot.
TEST(CheckWindowsComponents, RefusesDeviceNamesAndTrailingDotsOrSpacesInAnyComponent) {
  for (const char* path :
       {"Game/CON", "Game/con.txt", "Game/Con.tar.gz", "Game/nul", "Game/PRN", "Game/aux.dll", "Game/COM0",
        "Game/com9.log", "Game/LPT1", "Game/lpt0.dat", "Game/CONIN$", "Game/conout$.txt", "Game/CON .txt",
        "CON/vantorix.exe", "Game/Nul/a.txt", "Game/name.", "Game/name ", "Game/dir./a", "Game/dir /a",
        "Game/\xc3\xbc."}) {
    const Status result = check_windows_components(path, path);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error().to_string(), std::string("ZIP entry name is not valid on Windows: ") + path);
  }
  for (const char* path : {"Game/CONSOLE", "Game/icon.png", "Game/COM10", "Game/LPT", "Game/COMA", "Game/CON$",
                           "Game/x.CON", "Game/.hidden", "Game/ leading", "Game/nul_file", "Game/CONIN", "Game/a.b",
                           ""}) {
    EXPECT_TRUE(check_windows_components(path, path).has_value()) << path;
  }
}

// The first argument is only quoted in the message, while the second, the normalised path, is the
// one judged. Here "sub\\.." cancels out and leaves "Game/aux.txt".
TEST(CheckWindowsComponents, NamesTheEntryAsTheArchiveHasIt) {
  const Status result = check_windows_components("/Game\\sub\\..\\aux.txt", "Game/aux.txt");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "ZIP entry name is not valid on Windows: /Game\\sub\\..\\aux.txt");
}

TEST(LetterCaseCollisions, FindsPathsAndImpliedDirectoriesThatDifferOnlyInCase) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    const char* message;  // nullptr: no collision
  };
  // The message gives the two spellings in the order they were added, not sorted, and names the
  // shortest paths that differ: "Vantorix/a" and "vantorix/b" are reported as their directories.
  // Identical spellings are no collision.
  const std::vector<Case> cases = {
      {"two files", {"Game/A.txt", "Game/a.txt"}, "Game/A.txt and Game/a.txt"},
      {"named in archive order", {"Game/b", "Game/a.txt", "Game/A.txt"}, "Game/a.txt and Game/A.txt"},
      {"file and directory", {"Game/data", "Game/DATA"}, "Game/data and Game/DATA"},
      {"directory entry and an implied one", {"Game/Data", "Game/data/level.pak"}, "Game/Data and Game/data"},
      {"two implied directories far apart",
       {"Game/Data/a", "Game/Data.txt", "Game/Data/b", "Game/Data-x", "Game/data/z"},
       "Game/Data and Game/data"},
      {"top-level directory", {"Vantorix/a", "vantorix/b"}, "Vantorix and vantorix"},
      {"beyond ASCII", {"Game/Caf\xc3\xa9.txt", "Game/CAF\xc3\x89.txt"}, "Game/Caf\xc3\xa9.txt and Game/CAF\xc3\x89.txt"},
      {"the same path twice", {"Game/a.txt", "Game/a.txt"}, nullptr},
      {"a file and a path below it", {"Game/a", "Game/a/b"}, nullptr},
      {"different names", {"Game/a", "Game/b", "Game/ab", "Game/a.b"}, nullptr},
      {"no single upper-case letter for sharp s", {"Game/\xc3\x9f", "Game/SS"}, nullptr},
      {"nothing", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LetterCaseCollisions collisions;
    for (const std::string& path : c.paths) collisions.add(path);
    // The check consumes the collector, so all paths must be added before it and each case needs a
    // collector of its own.
    const Status result = std::move(collisions).check();
    if (c.message == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().to_string(), std::string("ZIP entries differ only in letter case: ") + c.message);
    }
  }
}

}  // namespace
}  // namespace vantorix::installation
