#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix {

bool is_valid_utf8(std::string_view bytes);
// Each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The UTF-16 code units of the text, each ill-formed sequence counted as one U+FFFD.
std::size_t utf16_length(std::string_view bytes);
// Each character replaced by its simple upper-case mapping where it has one in the Basic
// Multilingual Plane, the way NTFS compares names; ill-formed sequences stay as they are.
std::string upper_case(std::string_view text);
// True when the text holds nothing but characters with the Unicode White_Space property
// (also when it is empty). An ill-formed UTF-8 sequence counts as a character that is not.
bool is_blank(std::string_view text);
// The pieces between the separators, empty ones included: "a//b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator);
// The text in quotation marks as a string literal: quotation marks and backslashes escaped,
// and control characters written as JSON-style escapes (a backslash and b, f, n, r, t, or u00
// and two hexadecimal digits), so that none reaches a message raw.
std::string quoted_literal(std::string_view text);

}  // namespace vantorix
