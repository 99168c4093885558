#pragma once

// The launcher window's keyboard: Tab and Shift+Tab move a visible focus between the
// frame's buttons, Enter activates the focused button (the primary one while none has the
// focus), Space the focused one, and Escape is Exit.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontends/launcher_screen.hpp"

namespace vantorix::frontends {

enum class Key { tab, shift_tab, enter, space, escape };

// Which button has the focus, kept from frame to frame while the same buttons show.
class ButtonFocus {
 public:
  // Applies the keys pressed since the last frame, in order, to the buttons of `frame`
  // (card first, then footer) and returns the action they ask for: None when none does.
  // The first key that asks for one ends the frame's keys.
  UserAction press(const LauncherFrame& frame, std::span<const Key> keys);

  // The focused button's place among the frame's buttons; none until Tab is pressed.
  std::optional<std::size_t> focused() const { return focused_; }

 private:
  std::vector<std::string> buttons_;
  std::optional<std::size_t> focused_;
};

// The frame's action when the pointer and the keyboard both asked: Exit from either wins,
// then what the pointer clicked, then what the keys asked for.
UserAction combined_action(const UserAction& drawn, const UserAction& keyed);

}  // namespace vantorix::frontends
