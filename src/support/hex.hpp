#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace vantorix {

// The bytes as lower-case hexadecimal text, high nibble first, two characters a byte.
std::string hex_lower(std::span<const std::byte> bytes);

// The bytes of hexadecimal text of either case; every character must be a hexadecimal
// digit and their number even, else "invalid hexadecimal text".
Result<std::vector<unsigned char>> decode_hex(std::string_view hex);

// Which letters a hexadecimal digest may be written in.
enum class HexLetters { lower_case_only, either_case };

// Exactly 64 hexadecimal digits: 0-9 and a-f, or also A-F when `letters` allows either case.
bool is_sha256_hex(std::string_view text, HexLetters letters);

}  // namespace vantorix
