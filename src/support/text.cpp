/*
 * Walks byte strings one UTF-8 sequence at a time to check, repair, measure and upper-case them,
 * and splits and quotes text byte by byte. The walking functions share one loop: next_sequence
 * judges the front of the remaining view, the caller acts on the verdict, and the bytes taken are
 * dropped. At least one byte goes each round, so ill-formed input cannot stall the loop. Code
 * points are decoded only where their value matters, for white space and case mapping.
 */
#include "support/text.hpp"

#include <algorithm>
#include <cstdint>

#include "support/upper_case_table.hpp"

namespace vantorix {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Sequence {
  std::size_t length;  // bytes taken: a whole character, or the maximal ill-formed prefix
  bool well_formed;
};

// Decodes the sequence at the start of `bytes` by the Unicode rules for UTF-8, so that an
// ill-formed sequence is replaced by one U+FFFD per maximal subpart.
Sequence next_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // Reads the first byte unconditionally, so `bytes` must not be empty; the callers loop only
  // while text remains.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // Bounds for the second byte. Some leads narrow them below to shut out overlong forms,
  // surrogates and code points above U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Stops before the byte that does not fit, so that byte starts the next sequence. E2 82 at the
    // end of the text is one ill-formed sequence of 2 bytes; E0 80 is two of 1 byte, because E0
    // needs A0 or more next.
    if (i >= bytes.size() || byte(i) < low || byte(i) > high) return {i, false};
    // The narrowed bounds hold for the second byte only.
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

// The code point of a well-formed sequence.
char32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(sequence[i])); };
  if (sequence.size() == 1) return byte(0);
  // The shift leaves just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t code_point = byte(0) & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) code_point = (code_point << 6) | (byte(i) & 0x3F);
  return code_point;
}

void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {  // the table maps only within the Basic Multilingual Plane
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t upper_case_of(char32_t c) {
  // Finds the first range that starts after `c`; the one before it is the only range tested, so
  // ranges must be sorted and must not overlap.
  const auto after = std::upper_bound(upper_case_ranges.begin(), upper_case_ranges.end(), c,
                                      [](char32_t value, const UpperCaseRange& range) { return value < range.first; });
  if (after == upper_case_ranges.begin()) return c;
  const UpperCaseRange& range = *(after - 1);
  // Within a range of stride 2 that starts at 0x100, 0x102 is mapped and 0x101 stays as it is.
  if (c > range.last || (c - range.first) % range.stride != 0) return c;
  // The sum is signed because a delta can be negative.
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + range.delta);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  while (!text.empty()) {
    const Sequence sequence = next_sequence(text);
    // The order matters: decode expects a well-formed sequence.
    if (!sequence.well_formed || !is_white_space(decode(text.substr(0, sequence.length)))) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

std::string upper_case(std::string_view text) {
  std::string upper;
  // Only a first estimate, since a mapped character may take more or fewer bytes than the
  // original.
  upper.reserve(text.size());
  while (!text.empty()) {
    const Sequence sequence = next_sequence(text);
    const std::string_view bytes = text.substr(0, sequence.length);
    if (sequence.well_formed && bytes.size() < 4) {
      append_utf8(upper, upper_case_of(decode(bytes)));
    } else {
      upper.append(bytes);  // outside the plane, or ill-formed
    }
    text.remove_prefix(sequence.length);
  }
  return upper;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Sequence sequence = next_sequence(bytes);
    if (!sequence.well_formed) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::size_t utf16_length(std::string_view bytes) {
  std::size_t units = 0;
  while (!bytes.empty()) {
    const Sequence sequence = next_sequence(bytes);
    // A 4-byte character lies above U+FFFF and takes a surrogate pair; everything else, U+FFFD
    // included, is one unit.
    units += sequence.well_formed && sequence.length == 4 ? 2 : 1;
    bytes.remove_prefix(sequence.length);
  }
  return units;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Sequence sequence = next_sequence(bytes);
    if (sequence.well_formed) {
      text.append(bytes.substr(0, sequence.length));
    } else {
      text += replacement_character;
    }
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    // Without a further separator `at` is npos and substr yields the whole rest. Empty text
    // therefore gives one empty piece, and a trailing separator gives an empty last one.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}


std::string quoted_literal(std::string_view text) {
  constexpr std::string_view hex_digits = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative; they fall through to the
    // plain copy, which keeps UTF-8 characters whole.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\u00";
          quoted += hex_digits[byte >> 4];
          quoted += hex_digits[byte & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace vantorix
