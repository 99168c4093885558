#pragma once

#include <filesystem>
#include <string>

#include "support/error.hpp"

namespace vantorix::tools {

// The seed text of a private key file: 64 hexadecimal characters and an optional line feed.
Result<std::string> read_private_key(const std::filesystem::path& path);

}  // namespace vantorix::tools
