/*
 * Turns key presses into the action of a button in the current frame. Focus is an index into the
 * frame's buttons, kept between calls together with their texts, and it is dropped when those
 * texts change.
 */
#include "frontends/keyboard_focus.hpp"

namespace vantorix::frontends {
namespace {

bool is_button(WidgetKind kind) {
  return kind == WidgetKind::primary_button || kind == WidgetKind::secondary_button ||
         kind == WidgetKind::small_button;
}

// Card buttons come before footer buttons, which sets the Tab order. The pointers refer into the
// frame and must not outlive it.
std::vector<const Widget*> buttons_of(const LauncherFrame& frame) {
  std::vector<const Widget*> buttons;
  for (const std::vector<Widget>* column : {&frame.card, &frame.footer}) {
    for (const Widget& widget : *column) {
      if (is_button(widget.kind)) buttons.push_back(&widget);
    }
  }
  return buttons;
}

}  // namespace

UserAction ButtonFocus::press(const LauncherFrame& frame, std::span<const Key> keys) {
  const std::vector<const Widget*> buttons = buttons_of(frame);
  std::vector<std::string> texts;
  for (const Widget* button : buttons) texts.push_back(button->text);
  // Another screen: the focus does not carry over to whatever sits in the same place.
  if (texts != buttons_) {
    // Equal texts imply an equal count, so a focus that is kept remains a valid index.
    buttons_ = std::move(texts);
    focused_.reset();
  }
  const std::size_t count = buttons.size();
  for (const Key key : keys) {
    switch (key) {
      case Key::tab:
        if (count > 0) focused_ = focused_ ? (*focused_ + 1) % count : 0;
        break;
      case Key::shift_tab:
        // Adding count first avoids unsigned underflow: with 3 buttons, 0 becomes 2.
        if (count > 0) focused_ = focused_ ? (*focused_ + count - 1) % count : count - 1;
        break;
      case Key::space:
        if (focused_) return buttons[*focused_]->action;
        break;
      case Key::enter:
        if (focused_) return buttons[*focused_]->action;
        // Without a focus, Enter takes the first primary button, while Space does nothing.
        for (const Widget* button : buttons) {
          if (button->kind == WidgetKind::primary_button) return button->action;
        }
        break;
      case Key::escape:
        return user_action::Exit{};
    }
  }
  return user_action::None{};
}

// Escape wins over a drawn action, which in turn wins over other keys.
UserAction combined_action(const UserAction& drawn, const UserAction& keyed) {
  if (std::holds_alternative<user_action::Exit>(keyed)) return keyed;
  if (!std::holds_alternative<user_action::None>(drawn)) return drawn;
  return keyed;
}

}  // namespace vantorix::frontends
