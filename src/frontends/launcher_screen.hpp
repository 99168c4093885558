#pragma once

// What the launcher window shows for a state, as plain data: the widgets of the header,
// the status card and the footer, top to bottom, each centred in its column. A thin
// drawing layer turns this into pixels and reports which button was clicked.

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/launcher_state.hpp"
#include "frontends/launcher_theme.hpp"

namespace vantorix::frontends {

enum class WidgetKind {
  gap,          // empty space of `size` pixels on top of the spacing between widgets
  text,         // free text of its own size and colour (logo, name, tagline)
  heading,
  label,        // wraps at the column width
  small_label,
  status_line,
  spinner,      // animated, `size` pixels square
  progress_bar, // a bar `size` pixels high across the column, filled to `fraction`
  message_area, // the whole text wrapped in a scrollable, selectable area of at most `max_lines`
                // lines, scrolled to its end at first so that the innermost cause shows
  primary_button,
  secondary_button,
  small_button,
};

struct Widget {
  WidgetKind kind = WidgetKind::gap;
  std::string text{};
  Rgb colour{};
  // The text size; the height of a gap; the side of a spinner.
  float size = 0;
  // What a click on a button asks for.
  UserAction action = user_action::None{};
  // A text of more lines is cut after this many, its last line ending in an ellipsis; 0 for
  // no limit. Texts that carry a name from the manifest or a path keep the card's layout so.
  // A button's text is cut to its width so.
  int max_lines = 0;
  // How much of a progress bar is filled, 0 to 1.
  float fraction = 0;
  bool operator==(const Widget&) const = default;
};

struct LauncherFrame {
  std::vector<Widget> header;
  std::vector<Widget> card;
  std::vector<Widget> footer;
  // Asked for in every frame of the state, clicked or not.
  UserAction card_action = user_action::None{};

  // A spinner is shown, so the window must keep redrawing.
  bool animated() const;
};

LauncherFrame launcher_frame(const LauncherState& state);

// The one action of a frame: Exit whenever it was clicked, else the card's clicked button,
// else the card's own action.
UserAction frame_action(const LauncherFrame& frame, const UserAction& card_click, const UserAction& footer_click);

// What an installation's progress shows: its phase with the bytes done of the total, what
// of it came from the cache, the host's rate and the time left; the bytes reused from the
// installed game of those planned, in the success colour; a bar over both when a total is
// known; and a notice once the release host has sent nothing for 10 s.
std::vector<Widget> progress_widgets(const ProgressSnapshot& progress);

// What a check shows of itself: the hashing of the installed tree as above once it has
// taken a second, and the notice on a silent release host.
std::vector<Widget> checking_progress_widgets(const ProgressSnapshot& received, const ProgressSnapshot& installed_tree);

// Bytes in MiB with exactly one decimal, rounded to nearest: 123456789 gives "117.7".
std::string mebibytes_text(std::uint64_t bytes);

// What installing the check's release downloads: "117.7 MiB" for a package; for a chunked
// release the compressed chunks to fetch and, when the installed files hold some of the
// others, "3.4 MiB (120.0 MiB reused from the installed game)".
std::string download_size_text(const update_check::UpdateCheck& check);

}  // namespace vantorix::frontends
