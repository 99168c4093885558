#include "support/hex.hpp"

#include <sodium.h>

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

Result<std::vector<unsigned char>> decode_hex(std::string_view hex) {
  std::vector<unsigned char> bytes(hex.size() / 2 + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      end != hex.data() + hex.size()) {
    return fail("invalid hexadecimal text");
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace vantorix
