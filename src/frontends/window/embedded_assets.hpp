#pragma once

// Files carried inside the executable, so that it needs nothing beside it.

#include <cstddef>
#include <span>

namespace vantorix::embedded {

extern const unsigned char launcher_icon_png[];
extern const std::size_t launcher_icon_png_size;
extern const unsigned char launcher_font_ttf[];
extern const std::size_t launcher_font_ttf_size;

// Assembled in from the file; the symbols mark its first byte and the end.
extern "C" const unsigned char vantorix_embedded_launcher_fallback_font[];
extern "C" const unsigned char vantorix_embedded_launcher_fallback_font_end[];

inline std::span<const unsigned char> launcher_icon() { return {launcher_icon_png, launcher_icon_png_size}; }
inline std::span<const unsigned char> launcher_font() { return {launcher_font_ttf, launcher_font_ttf_size}; }
// WenQuanYi Micro Hei, the first font of its collection.
inline std::span<const unsigned char> launcher_fallback_font() {
  return {vantorix_embedded_launcher_fallback_font, vantorix_embedded_launcher_fallback_font_end};
}

}  // namespace vantorix::embedded
