/*
 * Converts between bytes and hexadecimal text and checks the form of a digest without decoding it.
 */
#include "support/hex.hpp"

#include <algorithm>

#include <sodium.h>

namespace vantorix {

std::string hex_lower(std::span<const std::byte> bytes) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::byte byte : bytes) {
    const auto value = std::to_integer<unsigned>(byte);
    // The byte 0xAF gives 'a' (0xAF >> 4 is 10), then 'f' (0xAF & 0x0F is 15).
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
  return text;
}

Result<std::vector<unsigned char>> decode_hex(std::string_view hex) {
  // One byte more than the pairs need, so that even empty text has a buffer to point at.
  std::vector<unsigned char> bytes(hex.size() / 2 + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at the first foreign character and still reports
  // success, so "12zz" is refused only by comparing `end`.
  if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      end != hex.data() + hex.size()) {
    return fail("invalid hexadecimal text");
  }
  bytes.resize(length);
  return bytes;
}

bool is_sha256_hex(std::string_view text, HexLetters letters) {
  const bool upper_case_allowed = letters == HexLetters::either_case;
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [&](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (upper_case_allowed && c >= 'A' && c <= 'F');
         });
}

}  // namespace vantorix
