#include "installation/windows_entry_names.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "support/text.hpp"

namespace vantorix::installation {
namespace {

constexpr std::array<std::string_view, 4> reserved_names = {"CON", "PRN", "AUX", "NUL"};
constexpr std::array<std::string_view, 2> numbered_reserved_names = {"COM", "LPT"};
constexpr std::array<std::string_view, 2> console_names = {"CONIN$", "CONOUT$"};

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

// Windows maps such a name to a device whatever extension follows it, and ignores the
// spaces before the extension.
bool is_reserved_device_name(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const auto matches = [&](std::string_view name) { return equals_ignoring_ascii_case(base, name); };
  if (std::ranges::any_of(reserved_names, matches) || std::ranges::any_of(console_names, matches)) return true;
  return base.size() == 4 && base[3] >= '0' && base[3] <= '9' &&
         std::ranges::any_of(numbered_reserved_names,
                             [&](std::string_view name) { return equals_ignoring_ascii_case(base.substr(0, 3), name); });
}

bool is_valid_on_windows(std::string_view component) {
  return !component.empty() && component.back() != '.' && component.back() != ' ' &&
         !is_reserved_device_name(component);
}

// `path` up to the end of `component`, one of its pieces.
std::string up_to(const std::string& path, std::string_view component) {
  return path.substr(0, static_cast<std::size_t>(component.data() + component.size() - path.data()));
}

}  // namespace

Status check_windows_components(std::string_view entry_name, std::string_view relative_path) {
  if (relative_path.empty()) return {};
  for (const std::string_view component : split(relative_path, '/')) {
    if (!is_valid_on_windows(component)) return fail("ZIP entry name is not valid on Windows: " + std::string(entry_name));
  }
  return {};
}

void LetterCaseCollisions::add(std::string relative_path) {
  if (relative_path.empty()) return;
  std::string folded = upper_case(relative_path) + "/";
  paths_.push_back({std::move(folded), std::move(relative_path), paths_.size()});
}

Status LetterCaseCollisions::check() && {
  // Sorted by folded path, every path below one folded directory lies in one run, so a
  // directory spelled two ways shows between two neighbours.
  std::ranges::sort(paths_, {}, [](const Path& path) { return std::tie(path.folded, path.order); });
  for (std::size_t i = 1; i < paths_.size(); ++i) {
    const Path& a = paths_[i - 1];
    const Path& b = paths_[i];
    const std::vector<std::string_view> folded_a = split(a.folded, '/');
    const std::vector<std::string_view> folded_b = split(b.folded, '/');
    const std::vector<std::string_view> spelled_a = split(a.spelling, '/');
    const std::vector<std::string_view> spelled_b = split(b.spelling, '/');
    // Upper-casing keeps every "/", so folded and spelled components correspond.
    for (std::size_t c = 0; c < spelled_a.size() && c < spelled_b.size() && folded_a[c] == folded_b[c]; ++c) {
      if (spelled_a[c] == spelled_b[c]) continue;
      std::string first = up_to(a.spelling, spelled_a[c]);
      std::string second = up_to(b.spelling, spelled_b[c]);
      if (b.order < a.order) std::swap(first, second);
      return fail("ZIP entries differ only in letter case: " + first + " and " + second);
    }
  }
  return {};
}

}  // namespace vantorix::installation
