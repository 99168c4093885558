/*
 * Judges one path component by its text alone, without asking the file system. The device test
 * reduces the component to its base name and compares that with fixed tables. The validity test
 * refuses device names too, along with refused characters, a bad last character and the short-name
 * form. No state is kept between calls.
 */
#include "support/windows_names.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vantorix {
namespace {

constexpr std::array<std::string_view, 6> device_names = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> numbered_device_names = {"COM", "LPT"};
// Windows also reads the superscript digits one to three, in UTF-8, as port numbers.
constexpr std::array<std::string_view, 3> superscript_digits = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};

constexpr std::string_view refused_characters = "<>\"|?*:";

// Folds only `text`, so `upper` must already be in upper case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_port_number(std::string_view text) {
  return (text.size() == 1 && is_ascii_digit(text[0])) ||
         std::ranges::find(superscript_digits, text) != superscript_digits.end();
}

// Characters, not bytes: a UTF-8 continuation byte does not start one.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// "PROGRA~1.TXT" has this form: one digit after the tilde, six characters before it, three in the
// extension. "LONGNAME~1" does not, with eight before the tilde.
bool has_short_name_form(std::string_view component) {
  const std::size_t dot = component.find('.');
  const std::string_view stem = component.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = component.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos || character_count(extension) > 3) return false;
  }
  // The last tilde counts, so "A~B~1" is split into "A~B" and "1".
  const std::size_t tilde = stem.rfind('~');
  if (tilde == std::string_view::npos) return false;
  const std::string_view digits = stem.substr(tilde + 1);
  return !digits.empty() && std::ranges::all_of(digits, is_ascii_digit) && character_count(stem.substr(0, tilde)) <= 6;
}

bool has_refused_character(std::string_view component) {
  return std::ranges::any_of(component, [](char c) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // pass for control characters.
    return static_cast<unsigned char>(c) < 0x20 || refused_characters.find(c) != std::string_view::npos;
  });
}

}  // namespace

bool is_windows_device_name(std::string_view component) {
  // With no dot the whole component is the base; "nul .txt" gives "nul " and then "nul".
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const auto matches = [&](std::string_view name) { return equals_ignoring_ascii_case(base, name); };
  if (std::ranges::any_of(device_names, matches)) return true;
  // The length test comes first because substr(3) throws on a shorter base; it also leaves plain
  // "COM" an ordinary name.
  return base.size() > 3 && is_port_number(base.substr(3)) &&
         std::ranges::any_of(numbered_device_names, [&](std::string_view name) {
           return equals_ignoring_ascii_case(base.substr(0, 3), name);
         });
}

bool is_valid_windows_component(std::string_view component) {
  // The empty test must stay first, since back() on an empty view is undefined.
  return !component.empty() && component.back() != '.' && component.back() != ' ' &&
         !has_refused_character(component) && !is_windows_device_name(component) && !has_short_name_form(component);
}

}  // namespace vantorix
