#include "frontends/window/window_input.hpp"

#include <GLFW/glfw3.h>

#include <utility>

namespace vantorix::frontends {
namespace {

WindowInput& input_of(GLFWwindow* window) { return *static_cast<WindowInput*>(glfwGetWindowUserPointer(window)); }

}  // namespace

WindowInput::WindowInput(GLFWwindow* window) {
  glfwSetWindowUserPointer(window, this);
  glfwSetKeyCallback(window, [](GLFWwindow* source, int key, int, int action, int modifiers) {
    input_of(source).add_key(key, action, modifiers);
  });
  // Shown again after being covered, or redrawn by the system: what was on the screen is gone.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* source) { input_of(source).pixels_lost_ = true; });
}

std::vector<Key> WindowInput::take_keys() { return std::exchange(keys_, {}); }

bool WindowInput::take_pixels_lost() { return std::exchange(pixels_lost_, false); }

void WindowInput::add_key(int key, int action, int modifiers) {
  if (action == GLFW_RELEASE) return;
  // Held down, only Tab repeats: a held Enter must not click twice.
  if (action == GLFW_REPEAT && key != GLFW_KEY_TAB) return;
  switch (key) {
    case GLFW_KEY_TAB:
      keys_.push_back((modifiers & GLFW_MOD_SHIFT) != 0 ? Key::shift_tab : Key::tab);
      break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
      keys_.push_back(Key::enter);
      break;
    case GLFW_KEY_SPACE:
      keys_.push_back(Key::space);
      break;
    case GLFW_KEY_ESCAPE:
      keys_.push_back(Key::escape);
      break;
    default:
      break;
  }
}

}  // namespace vantorix::frontends
