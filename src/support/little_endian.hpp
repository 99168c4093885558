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

}  // namespace vantorix
