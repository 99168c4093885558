/*
 * Parses, orders and prints semantic versions. Parsing cuts the text at its markers, then checks
 * each number and identifier, returning the first failure. Ordering goes through the fields from
 * the most to the least significant and stops at the first difference; the pre-release and build
 * lists share one comparison. Identifiers stay text throughout, so their digits have no size limit
 * and their leading zeros survive where allowed.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <charconv>

#include "support/text.hpp"

namespace vantorix {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_numeric(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }
bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// `name` only labels the failure text. The checks run in order: the digit check also refuses empty
// text and signs, which makes front() valid below.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view name) {
  if (!is_numeric(text)) return fail(std::string(name) + " version is not a number");
  if (text.size() > 1 && text.front() == '0') return fail(std::string(name) + " version has a leading zero");
  std::uint64_t value = 0;
  // Only digits are left by now, so the one possible error is overflow: 18446744073709551615 still
  // fits in 64 bits, one more does not.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    return fail(std::string(name) + " version is too large");
  }
  return value;
}

// `numbers_strict`: numeric identifiers may not have leading zeros (pre-release, not build).
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view name, bool numbers_strict) {
  std::vector<std::string> identifiers;
  for (const std::string_view identifier : split(text, '.')) {
    if (identifier.empty()) return fail(std::string(name) + " identifier is empty");
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_character)) {
      return fail(std::string(name) + " identifier contains a character other than 0-9, A-Z, a-z and -");
    }
    // A lone "0" passes, and so does "01a", which is not a number; "01" is refused in a
    // pre-release but kept in build metadata.
    if (numbers_strict && is_numeric(identifier) && identifier.size() > 1 && identifier.front() == '0') {
      return fail(std::string(name) + " identifier has a leading zero");
    }
    identifiers.emplace_back(identifier);
  }
  return identifiers;
}

// Digits compare by value, whatever their length; equal values with more leading zeros
// (possible in build metadata) rank higher so that only identical texts are equal.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Text of zeros only has no first non-zero character; min() turns npos into the length, so the
  // value becomes empty and ranks below every other.
  const std::string_view value_a = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view value_b = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // Without leading zeros the longer number is the larger, and at equal length text order is
  // numeric order. So "007" against "10" compares "7" with "10" and is less by length, with no
  // conversion that could overflow.
  if (const auto order = value_a.size() <=> value_b.size(); order != 0) return order;
  if (const auto order = value_a <=> value_b; order != 0) return order;
  return a.size() <=> b.size();
}

// Decides by the first pair that differs. A number ranks below an identifier with a letter or
// hyphen, so "1" comes before "alpha"; two such identifiers compare as text, so "rc10" comes
// before "rc9".
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool numeric_a = is_numeric(a[i]);
    const bool numeric_b = is_numeric(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (numeric_a && numeric_b) {
      order = compare_numeric(a[i], b[i]);
    } else if (numeric_a != numeric_b) {
      order = numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = a[i] <=> b[i];
    }
    if (order != 0) return order;
  }
  // With all shared positions equal the longer list ranks higher: "rc" comes before "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  // The build part is cut off first because it may contain hyphens: in "1.0.0+a-b" the hyphen must
  // not start a pre-release.
  const std::size_t plus = text.find('+');
  const std::string_view before_build = text.substr(0, plus);
  const std::size_t hyphen = before_build.find('-');
  // When there is no marker the position is npos, and substr() then takes the whole text.
  const std::vector<std::string_view> core = split(before_build.substr(0, hyphen), '.');
  if (core.size() != 3) return fail("version must have the form MAJOR.MINOR.PATCH");

  SemanticVersion version;
  VTX_ASSIGN_OR_RETURN(version.major, parse_number(core[0], "major"));
  VTX_ASSIGN_OR_RETURN(version.minor, parse_number(core[1], "minor"));
  VTX_ASSIGN_OR_RETURN(version.patch, parse_number(core[2], "patch"));
  if (hyphen != std::string_view::npos) {
    VTX_ASSIGN_OR_RETURN(version.pre_release, parse_identifiers(before_build.substr(hyphen + 1), "pre-release", true));
  }
  // Everything after the first '+' is build text, so a second '+' is refused as a foreign
  // character.
  if (plus != std::string_view::npos) {
    VTX_ASSIGN_OR_RETURN(version.build, parse_identifiers(text.substr(plus + 1), "build", false));
  }
  return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order = a.major <=> b.major; order != 0) return order;
  if (const auto order = a.minor <=> b.minor; order != 0) return order;
  if (const auto order = a.patch <=> b.patch; order != 0) return order;
  // Must come before the list comparison, which would rank the empty list lowest and so put 1.0.0
  // below 1.0.0-rc.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
  // An empty list is a prefix of every other, so "without build metadata" ranks lowest.
  return compare_identifiers(a.build, b.build);
}

std::string to_string(const SemanticVersion& version) {
  // The marker goes before the first identifier and dots before the others: "rc" and "1" with '-'
  // give "-rc.1", and an empty list adds nothing, not even its marker.
  const auto append_identifiers = [](std::string& text, char marker, const std::vector<std::string>& identifiers) {
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      text += i == 0 ? marker : '.';
      text += identifiers[i];
    }
  };
  std::string text = std::to_string(version.major);
  text += '.';
  text += std::to_string(version.minor);
  text += '.';
  text += std::to_string(version.patch);
  append_identifiers(text, '-', version.pre_release);
  append_identifiers(text, '+', version.build);
  return text;
}

}  // namespace vantorix
