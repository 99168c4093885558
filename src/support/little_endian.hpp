#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorix {

// The unsigned integer stored in `count` bytes (at most 8), least significant first, as the
// ZIP and PE formats and the chunk index store their fields.
inline std::uint64_t read_little_endian(const std::byte* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = (value << 8) | std::to_integer<std::uint64_t>(bytes[i]);
  return value;
}

// Stores `value` in `count` bytes (at most 8) at `bytes`, least significant first.
inline void write_little_endian(std::byte* bytes, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
}

}  // namespace vantorix
