#pragma once

#include <filesystem>
#include <string>

namespace vantorix {

// A path for messages and console lines: its UTF-8 text, each ill-formed sequence shown as
// U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace vantorix
