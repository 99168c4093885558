#pragma once

// What the window shell reports between two frames beyond what the toolkit takes: the keys
// the launcher answers, and whether the window's pixels were lost.

#include <vector>

#include "frontends/keyboard_focus.hpp"

struct GLFWwindow;

namespace vantorix::frontends {

class WindowInput {
 public:
  // Installed before the toolkit's own handlers, which call these after theirs.
  explicit WindowInput(GLFWwindow* window);
  // The window shell holds its address.
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  std::vector<Key> take_keys();
  bool take_pixels_lost();

 private:
  void add_key(int key, int action, int modifiers);

  std::vector<Key> keys_;
  bool pixels_lost_ = false;
};

}  // namespace vantorix::frontends
