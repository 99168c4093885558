/*
 * Breaks UTF-8 text into lines that fit a pixel width, measured with a toolkit font at its own
 * size. The wrapping step returns views into the caller's text, which must outlive them;
 * fitted_lines builds on it, limits the line count and returns owned strings.
 */
#include "frontends/window/text_layout.hpp"

#include <imgui.h>

#include <algorithm>

namespace vantorix::frontends {
namespace {

constexpr std::string_view ellipsis = "\u2026";

// UTF-8 bytes after a character's first have the form 10xxxxxx.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first character's end, for a cut inside a word.
const char* after_first_character(const char* begin, const char* end) {
  const char* next = begin + 1;
  while (next < end && is_continuation_byte(*next)) ++next;
  return next;
}

float width_of(const ImFont& font, std::string_view text) {
  return font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

}  // namespace

std::vector<std::string_view> wrapped_lines(const ImFont& font, std::string_view text, float width) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The bound includes text.size(), so empty text gives one empty line and "a\n" gives "a" and an
  // empty line.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const char* begin = text.data() + start;
    const char* paragraph_end = text.data() + end;
    // The body runs at least once, which keeps blank paragraphs as empty lines.
    do {
      const char* wrap = font.CalcWordWrapPositionA(1.0f, begin, paragraph_end, width);
      // A width too narrow for one character must still advance, or this loop would not end.
      if (wrap == begin && begin < paragraph_end) wrap = after_first_character(begin, paragraph_end);
      std::string_view line(begin, static_cast<std::size_t>(wrap - begin));
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      lines.push_back(line);
      begin = wrap;
      while (begin < paragraph_end && *begin == ' ') ++begin;
    } while (begin < paragraph_end);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> fitted_lines(const ImFont& font, std::string_view text, float width, int max_lines) {
  const std::vector<std::string_view> wrapped = wrapped_lines(font, text, width);
  // A max_lines of 0 or less means no limit.
  const auto kept = max_lines > 0 ? std::min(wrapped.size(), static_cast<std::size_t>(max_lines)) : wrapped.size();
  std::vector<std::string> lines(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(kept));
  if (kept == wrapped.size()) return lines;
  // A last line exists here: lines were dropped, so max_lines is at least 1 and that many were
  // kept.
  std::string& last = lines.back();
  while (!last.empty() && width_of(font, std::string(last) + std::string(ellipsis)) > width) {
    last.pop_back();
    while (!last.empty() && is_continuation_byte(last.back())) last.pop_back();
  }
  while (!last.empty() && last.back() == ' ') last.pop_back();
  last += ellipsis;
  return lines;
}

}  // namespace vantorix::frontends
