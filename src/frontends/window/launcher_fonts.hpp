#pragma once

// The window's fonts: the embedded DejaVu Sans at every text size the screens use, with the
// embedded WenQuanYi Micro Hei merged in for the scripts it lacks (CJK ideographs, kana,
// Hangul). The toolkit's font atlas holds only the glyphs of what the screen shows: it is
// rebuilt when a text needs one it lacks, so that its memory does not grow with the
// repertoire of the fonts.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/launcher_screen.hpp"

struct ImFont;

namespace vantorix::frontends {

struct LauncherFonts {
  // The window's scale: each font is rasterised at its logical size times this.
  float scale = 1;
  ImFont* logo = nullptr;
  ImFont* heading = nullptr;
  ImFont* body = nullptr;
  ImFont* tagline = nullptr;
  ImFont* small = nullptr;

  ImFont* for_size(float size) const;
};

// Owns the glyph choice of the current ImGui context's font atlas.
class LauncherFontAtlas {
 public:
  // Builds the atlas with the glyphs every screen uses, at the window's `scale`.
  explicit LauncherFontAtlas(float scale);

  const LauncherFonts& fonts() const { return fonts_; }
  // True when a text of `frame` has a character the atlas was not built for; the frame's
  // characters are then what the next `rebuild` takes.
  bool lacks_glyphs_for(const LauncherFrame& frame);
  // Rebuilds the atlas for the characters of the frame last found lacking. Between frames
  // only; the renderer's copy of the atlas must then be uploaded again.
  void rebuild();

 private:
  void build(const std::vector<std::string_view>& texts);

  float scale_;
  LauncherFonts fonts_;
  // The characters asked for in the current atlas, found in a font or not: one that no
  // font has must not rebuild the atlas in every frame.
  std::bitset<0x10000> requested_;
  std::vector<std::string> pending_texts_;
  // The atlas keeps pointers to its glyph ranges.
  std::vector<unsigned short> ranges_;
};

}  // namespace vantorix::frontends
