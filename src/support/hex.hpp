#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vantorix {

// The bytes as lower-case hexadecimal text, high nibble first, two characters a byte.
std::string hex_lower(std::span<const std::byte> bytes);

}  // namespace vantorix
