#pragma once

// Draws a LauncherFrame with Dear ImGui, inside the toolkit's current frame.

#include <cstddef>
#include <optional>

#include "frontends/launcher_screen.hpp"
#include "frontends/window/launcher_fonts.hpp"

namespace vantorix::frontends {

// Sets every style value the screens rely on, at the window's scale; the toolkit's own
// defaults differ.
void apply_launcher_theme(float scale);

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
