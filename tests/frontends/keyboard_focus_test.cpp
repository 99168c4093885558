/*
 * Feeds lists of keys to ButtonFocus, one press call for one drawn frame, and checks the action
 * that comes back and which button then has the focus. The focus lives in the ButtonFocus object
 * between calls, so the table of cases takes a new object for each case, while the second test
 * keeps one across several frames. The last test checks how a click and a key action of the same
 * frame become one action.
 */
#include "frontends/keyboard_focus.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantorix::frontends {
namespace {

const LaunchTarget installed_copy{"/games/Vantorix", std::nullopt};

// Copy message, RETRY (the primary button), PLAY VERIFIED INSTALLED COPY and Exit.
LauncherFrame failure_with_copy() { return launcher_frame(Failed{installed_copy, "download release manifest", FailureKind::unknown});
}
// Exit alone.
LauncherFrame checking() { return launcher_frame(Checking{}); }

TEST(ButtonFocus, KeysMoveTheFocusAndActivateButtons) {
  struct Case {
    const char* name;
    LauncherFrame (*frame)();
    std::vector<Key> keys;
    UserAction action;
    // Index of the button counted from 0 in the order of the screen, so on the failure screen 1 is
    // RETRY and 3 is Exit; nullopt when no button has the focus.
    std::optional<std::size_t> focused;
  };
  // On the four buttons of the failure screen, five tabs go 0, 1, 2, 3, 0, and tab with two shift
  // tabs goes 0, 3, 2. Enter without focus acts on RETRY but leaves the focus unset.
  const std::vector<Case> cases = {
      {"nothing pressed", failure_with_copy, {}, user_action::None{}, std::nullopt},
      {"enter without focus is the primary button", failure_with_copy, {Key::enter}, user_action::Retry{},
       std::nullopt},
      {"space without focus does nothing", failure_with_copy, {Key::space}, user_action::None{}, std::nullopt},
      {"tab focuses the first button", failure_with_copy, {Key::tab}, user_action::None{}, 0},
      {"tab then enter activates the focused button", failure_with_copy, {Key::tab, Key::tab, Key::tab, Key::enter},
       user_action::Play{installed_copy}, 2},
      {"space activates the focused button", failure_with_copy, {Key::tab, Key::tab, Key::tab, Key::space},
       user_action::Play{installed_copy}, 2},
      {"tab wraps round to the first", failure_with_copy, {Key::tab, Key::tab, Key::tab, Key::tab, Key::tab},
       user_action::None{}, 0},
      {"shift tab starts from the last", failure_with_copy, {Key::shift_tab}, user_action::None{}, 3},
      {"shift tab wraps round to the last", failure_with_copy, {Key::tab, Key::shift_tab, Key::shift_tab},
       user_action::None{}, 2},
      {"enter on the focused Exit", failure_with_copy, {Key::shift_tab, Key::enter}, user_action::Exit{}, 3},
      {"escape is Exit wherever the focus is", failure_with_copy, {Key::tab, Key::escape}, user_action::Exit{}, 0},
      {"the first key that acts ends the keys", failure_with_copy, {Key::enter, Key::escape},
       user_action::Retry{}, std::nullopt},
      {"a busy screen has no primary button for enter", checking, {Key::enter}, user_action::None{},
       std::nullopt},
      {"escape on a busy screen", checking, {Key::escape}, user_action::Exit{}, std::nullopt},
  };
  for (const Case& c : cases) {
    ButtonFocus focus;
    EXPECT_EQ(focus.press(c.frame(), c.keys), c.action) << c.name;
    EXPECT_EQ(focus.focused(), c.focused) << c.name;
  }
}

TEST(ButtonFocus, FocusStaysWithTheSameButtonsAndLeavesWithAnotherScreen) {
  ButtonFocus focus;
  const std::vector<Key> tab_twice = {Key::tab, Key::tab};
  (void)focus.press(failure_with_copy(), tab_twice);
  // The frame is built anew and no key is pressed, so the focus has to survive a frame object that
  // is merely equal to the last one.
  EXPECT_EQ(focus.press(failure_with_copy(), {}), UserAction{user_action::None{}});
  EXPECT_EQ(focus.focused(), std::optional<std::size_t>(1)) << "the next frame of the same screen keeps it";
  // RETRY is both the focused and the primary button here, so the focus itself is proved by the
  // check above, not by this action.
  const std::vector<Key> enter = {Key::enter};
  EXPECT_EQ(focus.press(failure_with_copy(), enter), UserAction{user_action::Retry{}});

  // The checking screen's only button is Exit: the focus must not land on it by its place.
  EXPECT_EQ(focus.press(checking(), enter), UserAction{user_action::None{}});
  EXPECT_EQ(focus.focused(), std::nullopt);
}

TEST(ButtonFocus, KeyboardExitWinsAndAClickComesBeforeOtherKeys) {
  const UserAction none = user_action::None{};
  // The first argument is the click, the second the action from the keyboard. Escape therefore
  // still closes the window when a button is clicked in the same frame.
  EXPECT_EQ(combined_action(user_action::Retry{}, user_action::Exit{}), UserAction{user_action::Exit{}});
  EXPECT_EQ(combined_action(user_action::Exit{}, user_action::Retry{}), UserAction{user_action::Exit{}});
  EXPECT_EQ(combined_action(user_action::InstallUpdate{}, user_action::Retry{}),
            UserAction{user_action::InstallUpdate{}});
  EXPECT_EQ(combined_action(none, user_action::Retry{}), UserAction{user_action::Retry{}});
  EXPECT_EQ(combined_action(none, none), none);
}

}  // namespace
}  // namespace vantorix::frontends
