/*
 * Exercises the two rules that decide whether a ZIP's entry names can live together on Windows.
 * check_windows_components judges one path, component by component, and takes the name to report
 * separately from the path it judges. LetterCaseCollisions works over a whole archive: paths are
 * added under entry numbers, then check consumes the collector and asks a callback for the path of
 * a number when it needs one. Both answer with a Status whose exact text the tests compare.
 */
#include "package_reading/portable_entry_names.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vantorix::package_reading {
namespace {

// The part before the first dot decides, whatever its letter case and with trailing spaces
// ignored: "Con.tar.gz" and "CON .txt" both come down to CON. Directories count as much as the
// last component, so "CON/vantorix.exe" is refused too.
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
  // Near misses that must pass: a device name is matched whole, so COM takes exactly one digit
  // (COM0 is refused above, COM10 is not), and CON as an extension or with a stray "$" is
  // ordinary. Leading dots and spaces are allowed, and an empty path has no component to refuse.
  for (const char* path : {"Game/CONSOLE", "Game/icon.png", "Game/COM10", "Game/LPT", "Game/COMA", "Game/CON$",
                           "Game/x.CON", "Game/.hidden", "Game/ leading", "Game/nul_file", "Game/CONIN", "Game/a.b",
                           ""}) {
    EXPECT_TRUE(check_windows_components(path, path).has_value()) << path;
  }
}

TEST(CheckWindowsComponents, NamesTheEntryAsTheArchiveHasIt) {
  // Only the second argument is judged; the first is what the message quotes, with its backslashes
  // and ".." intact.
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
  // An archive may never list a directory itself, so "Game/data/level.pak" also claims
  // "Game/data". Where only a directory's spelling differs, the message stops at that directory
  // and leaves out the files below it. Exact repeats and a file with a path below it are no
  // letter-case matter and pass here.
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
    // Entries are numbered with gaps, as the archive's entries that are not added leave them.
    std::map<std::uint64_t, std::string> added;
    LetterCaseCollisions collisions;
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      // Paths 0, 1 and 2 become entries 1, 4 and 7. A collector that handed back positions instead
      // of entry numbers would make added.at throw.
      added[3 * i + 1] = c.paths[i];
      collisions.add(3 * i + 1, c.paths[i]);
    }
    const Status result =
        std::move(collisions).check([&added](std::uint64_t entry) -> Result<std::string> { return added.at(entry); });
    if (c.message == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().to_string(), std::string("ZIP entries differ only in letter case: ") + c.message);
    }
  }
}

// Many paths in many directories, added out of order, with two directories spelled two
// ways: the pair reported is the first of neighbours in upper-case order, each named as the
// path of that pair spells it, in the order the two were added.
TEST(LetterCaseCollisions, NamesTheFirstCollisionAmongManyPaths) {
  std::vector<std::string> paths;
  for (int file = 0; file < 100; ++file) {
    for (int directory = 999; directory >= 0; --directory) {
      // Yields 100,000 paths in which the files of one directory lie 1,000 apart, so neighbours in
      // sorted order are far apart in order of adding.
      paths.push_back("Vantorix/data/pack-" + std::to_string(directory) + "/asset-" + std::to_string(file) + ".bin");
    }
  }
  // The later index goes in first; the insertion at 30000 then shifts this path to 70001, the
  // index erased below.
  paths.insert(paths.begin() + 70000, "Vantorix/data/PACK-500/extra.bin");
  paths.insert(paths.begin() + 30000, "Vantorix/data/Pack-700/a.bin");
  const auto check = [&paths] {
    LetterCaseCollisions collisions;
    for (std::size_t i = 0; i < paths.size(); ++i) collisions.add(i, paths[i]);
    return std::move(collisions).check(
        [&paths](std::uint64_t entry) -> Result<std::string> { return paths.at(entry); });
  };
  // PACK-500 sorts before PACK-700, so its pair is reported. In upper case "extra.bin" follows
  // "asset-99.bin", which was added near index 99,500, after the extra path at 70001; hence
  // PACK-500 is named first.
  const Status result = check();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(),
            "ZIP entries differ only in letter case: Vantorix/data/PACK-500 and Vantorix/data/pack-500");

  paths.erase(paths.begin() + 70001);  // the PACK-500 spelling, moved by the earlier insertion
  // With that pair gone, "Pack-700/a.bin" sorts just before "pack-700/asset-0.bin". The latter was
  // added at index 299, well before 30000, so the lower-case spelling comes first this time.
  const Status other = check();
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().to_string(),
            "ZIP entries differ only in letter case: Vantorix/data/pack-700 and Vantorix/data/Pack-700");
}

}  // namespace
}  // namespace vantorix::package_reading
