#pragma once

// The window's pixels kept in an off-screen buffer of the renderer, so that a frame can
// repaint part of them and still present a whole picture: the window's own back buffer
// loses its contents when it is presented.

#include <imgui.h>

#include <memory>

#include "frontends/window/frame_damage.hpp"
#include "support/error.hpp"

namespace vantorix::frontends {

class RetainedFrame {
 public:
  // Needs the window's OpenGL context to be current. Failure: "keep the window's frame: {}".
  static Result<std::unique_ptr<RetainedFrame>> create();
  ~RetainedFrame();
  RetainedFrame(const RetainedFrame&) = delete;
  RetainedFrame& operator=(const RetainedFrame&) = delete;

  // Paints what changed in `frame` into the kept pixels and copies them to the window's back
  // buffer; false when nothing changed, so that there is nothing to present.
  bool paint(ImDrawData& frame, int framebuffer_width, int framebuffer_height, ImVec4 background);
  // The window's pixels were lost; the next frame paints everything.
  void invalidate() { damage_.invalidate(); }

 private:
  struct Gl;
  explicit RetainedFrame(std::unique_ptr<Gl> gl);
  void resize(int width, int height);

  std::unique_ptr<Gl> gl_;
  // Presenting leaves the back buffer as it was, so a frame need only copy its damage there.
  bool back_buffer_kept_;
  FrameDamage damage_;
  unsigned framebuffer_ = 0;
  unsigned pixels_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace vantorix::frontends
