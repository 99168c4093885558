#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorix {

bool is_valid_utf8(std::string_view bytes);
// Each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path for messages and console lines.
std::string display_path(const std::filesystem::path& path);
// The text in quotation marks as a string literal: quotation marks and backslashes escaped.
std::string quoted_literal(std::string_view text);

}  // namespace vantorix
