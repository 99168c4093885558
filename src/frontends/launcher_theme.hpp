#pragma once

// The launcher window's fixed look: colours, text sizes and geometry, in logical pixels.

#include <cstdint>

namespace vantorix::frontends {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

namespace theme {

inline constexpr int window_width = 620;
inline constexpr int window_height = 470;

inline constexpr Rgb panel_background{12, 18, 28};
inline constexpr Rgb text{229, 235, 244};
inline constexpr Rgb strong_text{255, 255, 255};
inline constexpr Rgb logo{255, 177, 48};
inline constexpr Rgb tagline{135, 135, 135};
inline constexpr Rgb attention{255, 190, 73};
inline constexpr Rgb success{113, 219, 154};
inline constexpr Rgb failure{255, 113, 113};

inline constexpr Rgb card_fill{19, 29, 43};
inline constexpr Rgb border{60, 60, 60};
inline constexpr float border_rounding = 2;

inline constexpr Rgb button_idle{60, 60, 60};
inline constexpr Rgb button_hovered{70, 70, 70};
inline constexpr Rgb button_pressed{55, 55, 55};
inline constexpr Rgb button_hovered_border{150, 150, 150};
inline constexpr Rgb button_pressed_border{255, 255, 255};
inline constexpr float button_rounding = 2;
inline constexpr float button_hovered_rounding = 3;
// Hovered and pressed buttons grow by this much on every side.
inline constexpr float button_growth = 1;
inline constexpr Rgb primary_fill{201, 126, 24};
// The keyboard focus: a ring around the button, apart from its border, in a colour of its own.
inline constexpr Rgb focus_ring{110, 170, 255};
inline constexpr float focus_ring_width = 2;
inline constexpr float focus_ring_gap = 2;

inline constexpr float body_size = 12.5f;
inline constexpr float heading_size = 18;
inline constexpr float small_size = 9;
inline constexpr float button_text_size = 12.5f;
inline constexpr float logo_size = 42;
inline constexpr float name_size = 18;
inline constexpr float tagline_size = 10;

inline constexpr float item_spacing_x = 8;
inline constexpr float item_spacing_y = 3;
inline constexpr float button_padding_x = 4;
inline constexpr float button_padding_y = 1;
inline constexpr float interactive_height = 18;

// Names and paths take at most this many lines, a failure message this many before it scrolls.
inline constexpr int name_lines = 2;
inline constexpr int message_lines = 4;
// The failure message's area: apart from the card and from every button.
inline constexpr Rgb message_fill{13, 20, 31};
inline constexpr float message_padding = 4;

// The progress bar: its track and its filled part, apart from every other colour.
inline constexpr Rgb progress_track{38, 50, 68};
inline constexpr Rgb progress_fill{86, 156, 214};
inline constexpr float progress_bar_height = 6;

inline constexpr float panel_margin = 8;
inline constexpr float card_margin = 24;
inline constexpr float card_column_width = 480;
inline constexpr float primary_button_width = 300;
inline constexpr float primary_button_height = 44;
inline constexpr float secondary_button_width = 300;
inline constexpr float secondary_button_height = 36;

}  // namespace theme
}  // namespace vantorix::frontends
