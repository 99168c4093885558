#include "package_reading/portable_entry_names.hpp"

#include <algorithm>
#include <utility>

#include "support/text.hpp"
#include "support/windows_names.hpp"

namespace vantorix::package_reading {
namespace {

// Large enough that the blocks' count stays small, small enough to waste little at the end.
constexpr std::size_t block_size = std::size_t{1} << 20;

// `path` up to the end of `component`, one of its pieces.
std::string up_to(const std::string& path, std::string_view component) {
  return path.substr(0, static_cast<std::size_t>(component.data() + component.size() - path.data()));
}

}  // namespace

Status check_windows_components(std::string_view entry_name, std::string_view relative_path) {
  if (relative_path.empty()) return {};
  for (const std::string_view component : split(relative_path, '/')) {
    if (!is_valid_windows_component(component)) return fail("ZIP entry name is not valid on Windows: " + std::string(entry_name));
  }
  return {};
}

void LetterCaseCollisions::add(std::uint64_t entry, std::string_view relative_path) {
  if (relative_path.empty()) return;
  const std::string folded = upper_case(relative_path) + "/";
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < folded.size()) {
    blocks_.emplace_back().reserve(std::max(block_size, folded.size()));
  }
  std::string& block = blocks_.back();
  paths_.push_back({entry, static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                    static_cast<std::uint32_t>(folded.size())});
  block += folded;
}

std::string_view LetterCaseCollisions::folded(const Path& path) const {
  return std::string_view(blocks_[path.block]).substr(path.begin, path.size);
}

Status LetterCaseCollisions::check(const Spelling& spelling) && {
  // Sorted by folded path, every path below one folded directory lies in one run, so a
  // directory spelled two ways shows between two neighbours.
  std::ranges::sort(paths_, [this](const Path& a, const Path& b) {
    const int order = folded(a).compare(folded(b));
    return order != 0 ? order < 0 : a.entry < b.entry;
  });
  std::string spelled_previous;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    VTX_ASSIGN_OR_RETURN(std::string spelled_current, spelling(paths_[i].entry));
    if (i > 0) {
      const Path& a = paths_[i - 1];
      const Path& b = paths_[i];
      const std::vector<std::string_view> folded_a = split(folded(a), '/');
      const std::vector<std::string_view> folded_b = split(folded(b), '/');
      const std::vector<std::string_view> spelled_a = split(spelled_previous, '/');
      const std::vector<std::string_view> spelled_b = split(spelled_current, '/');
      // Upper-casing keeps every "/", so folded and spelled components correspond.
      for (std::size_t c = 0; c < spelled_a.size() && c < spelled_b.size() && folded_a[c] == folded_b[c]; ++c) {
        if (spelled_a[c] == spelled_b[c]) continue;
        std::string first = up_to(spelled_previous, spelled_a[c]);
        std::string second = up_to(spelled_current, spelled_b[c]);
        if (b.entry < a.entry) std::swap(first, second);
        return fail(subject_ + " differ only in letter case: " + first + " and " + second);
      }
    }
    spelled_previous = std::move(spelled_current);
  }
  return {};
}

}  // namespace vantorix::package_reading
