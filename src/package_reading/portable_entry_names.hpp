#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"

namespace vantorix::package_reading {

// Fails with "ZIP entry name is not valid on Windows: {entry_name}" when a component of the
// entry's safe relative path ("/"-joined) fails is_valid_windows_component.
Status check_windows_components(std::string_view entry_name, std::string_view relative_path);

// Finds entry paths that Windows would take for one file or directory because they differ
// only in letter case, including the directories they imply: "Game/Data/a" and
// "Game/data/b" meet in one directory. Paths equal byte for byte are not a collision.
// Only the upper-cased paths are kept (packed, plus 24 bytes per path); the spellings are
// asked for again while checking. Time grows as n log n.
class LetterCaseCollisions {
 public:
  // Gives back the path added under `entry`.
  using Spelling = std::function<Result<std::string>(std::uint64_t entry)>;

  // `subject` names the paths in the failure message.
  explicit LetterCaseCollisions(std::string subject = "ZIP entries") : subject_(std::move(subject)) {}

  // Room for `paths` paths, so that the list never holds a grown copy beside the old one.
  void reserve(std::size_t paths) { paths_.reserve(paths); }
  // `entry` numbers the path; entries are added in increasing order.
  void add(std::uint64_t entry, std::string_view relative_path);
  // Fails with "{subject} differ only in letter case: {first} and {second}", naming two
  // spellings of a colliding path up to the component that differs, the one added first first.
  Status check(const Spelling& spelling) &&;

 private:
  struct Path {
    std::uint64_t entry;
    std::uint32_t block;
    std::uint32_t begin;
    std::uint32_t size;
  };
  std::string_view folded(const Path& path) const;

  // The upper-cased paths, each with a "/" at the end, packed into blocks that are never
  // moved, so the memory is the text's and no copy exists while a block grows.
  std::vector<std::string> blocks_;
  std::vector<Path> paths_;
  std::string subject_;
};

}  // namespace vantorix::package_reading
