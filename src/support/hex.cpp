#include "support/hex.hpp"

namespace vantorix {

std::string hex_lower(std::span<const std::byte> bytes) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::byte byte : bytes) {
    const auto value = std::to_integer<unsigned>(byte);
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
  return text;
}

}  // namespace vantorix
