#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/error.hpp"

namespace vantorix::frontends {

inline constexpr int launcher_icon_side = 512;

// The window icon, 8 bits a channel as the window shell takes it.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes the window icon: a 512 x 512 RGBA PNG with 16 bits a channel. Failure: the
// decoder's message, or what is wrong with the image, under "load launcher icon".
Result<IconImage> load_launcher_icon(std::span<const unsigned char> png);

}  // namespace vantorix::frontends
