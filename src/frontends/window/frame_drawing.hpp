#pragma once

// Draws a LauncherFrame with Dear ImGui, inside the toolkit's current frame.

#include <cstddef>
#include <optional>

#include "frontends/launcher_screen.hpp"

struct ImFont;

namespace vantorix::frontends {

// The embedded font at every text size the screens use, with the bullet, ellipsis and
// tick; loaded into the current ImGui context's font atlas.
struct LauncherFonts {
  ImFont* logo = nullptr;
  ImFont* heading = nullptr;
  ImFont* body = nullptr;
  ImFont* tagline = nullptr;
  ImFont* small = nullptr;

  ImFont* for_size(float size) const;
};

LauncherFonts load_launcher_fonts();

// Sets every style value the screens rely on; the toolkit's own defaults differ.
void apply_launcher_theme();

struct DrawnFrame {
  UserAction action;
  // A widget settles over the next frames (a scroll position is being applied): draw
  // another one even without input.
  bool settling = false;
};

// Lays out and draws the frame over the whole window and returns its action; the button at
// `focused_button` among the frame's buttons (card first) shows the keyboard focus.
DrawnFrame draw_launcher_frame(const LauncherFrame& frame, const LauncherFonts& fonts,
                               std::optional<std::size_t> focused_button);

}  // namespace vantorix::frontends
