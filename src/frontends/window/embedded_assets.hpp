#pragma once

// Files carried inside the executable, so that it needs nothing beside it.

#include <cstddef>
#include <span>

namespace vantorix::embedded {

extern const unsigned char launcher_icon_png[];
extern const std::size_t launcher_icon_png_size;
extern const unsigned char launcher_font_ttf[];
extern const std::size_t launcher_font_ttf_size;

inline std::span<const unsigned char> launcher_icon() { return {launcher_icon_png, launcher_icon_png_size}; }
inline std::span<const unsigned char> launcher_font() { return {launcher_font_ttf, launcher_font_ttf_size}; }

}  // namespace vantorix::embedded
