#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace vantorix::installation {

// Fails with "ZIP entry name is not valid on Windows: {entry_name}" when a component of the
// entry's safe relative path ("/"-joined) is a reserved device name (CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, CONIN$, CONOUT$) in any letter case, alone or before an extension,
// or ends in a dot or a space.
Status check_windows_components(std::string_view entry_name, std::string_view relative_path);

// Finds entry paths that Windows would take for one file or directory because they differ
// only in letter case, including the directories they imply: "Game/Data/a" and
// "Game/data/b" meet in one directory. Paths equal byte for byte are not a collision.
// Memory grows with the paths added, time as n log n.
class LetterCaseCollisions {
 public:
  void add(std::string relative_path);
  // Fails with "ZIP entries differ only in letter case: {first} and {second}", naming two
  // spellings of a colliding path up to the component that differs, the one added first first.
  Status check() &&;

 private:
  struct Path {
    std::string folded;  // upper case, with a "/" at the end
    std::string spelling;
    std::uint64_t order;
  };
  std::vector<Path> paths_;
};

}  // namespace vantorix::installation
