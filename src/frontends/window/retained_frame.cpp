/*
 * Keeps the window's pixels in a renderbuffer, redraws the part of it that differs from the last
 * frame, and copies the result to the window's back buffer. The create function looks up the
 * driver's functions first, so an existing object can call them without further checks. On each
 * frame, paint matches the buffer to the window's size, asks the damage tracker what changed,
 * draws and copies; its result tells the frame loop whether to swap buffers. Everything here,
 * destruction included, needs the window's OpenGL context to be current.
 */
#include "frontends/window/retained_frame.hpp"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include <string_view>

namespace vantorix::frontends {

// Windows' OpenGL library exports only its oldest functions: the framebuffer functions are
// looked up in the driver.
struct RetainedFrame::Gl {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
  PFNGLBLITFRAMEBUFFERPROC blit_framebuffer;
};

namespace {

// The pointer's type comes from the member passed in, so each name must match the member it is
// stored in; the cast would hide a mix-up.
template <class Function>
bool look_up(Function& function, const char* name) {
  function = reinterpret_cast<Function>(glfwGetProcAddress(name));
  return function != nullptr;
}

// Mesa's software renderers present a frame by copying the back buffer to the window, so
// the back buffer keeps the last frame and only the damaged pixels need copying into it.
// Other drivers may exchange buffers: they get the whole frame, which costs a graphics
// processor next to nothing.
bool presenting_keeps_back_buffer() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr) return false;
  const std::string_view name(renderer);
  // An unknown or unreadable renderer name gives false, which costs a full copy but never relies
  // on old back buffer contents.
  return name.find("llvmpipe") != std::string_view::npos || name.find("softpipe") != std::string_view::npos;
}

}  // namespace

Result<std::unique_ptr<RetainedFrame>> RetainedFrame::create() {
  auto gl = std::make_unique<Gl>();
  const bool found = look_up(gl->gen_framebuffers, "glGenFramebuffers") &&
                     look_up(gl->delete_framebuffers, "glDeleteFramebuffers") &&
                     look_up(gl->bind_framebuffer, "glBindFramebuffer") &&
                     look_up(gl->gen_renderbuffers, "glGenRenderbuffers") &&
                     look_up(gl->delete_renderbuffers, "glDeleteRenderbuffers") &&
                     look_up(gl->bind_renderbuffer, "glBindRenderbuffer") &&
                     look_up(gl->renderbuffer_storage, "glRenderbufferStorage") &&
                     look_up(gl->framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
                     look_up(gl->check_framebuffer_status, "glCheckFramebufferStatus") &&
                     look_up(gl->blit_framebuffer, "glBlitFramebuffer");
  if (!found) return fail("keep the window's frame: the OpenGL driver has no framebuffer objects");
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<RetainedFrame>(new RetainedFrame(std::move(gl)));
}

RetainedFrame::RetainedFrame(std::unique_ptr<Gl> gl)
    : gl_(std::move(gl)), back_buffer_kept_(presenting_keeps_back_buffer()) {
  gl_->gen_framebuffers(1, &framebuffer_);
  gl_->gen_renderbuffers(1, &pixels_);
}

// ToolkitSession resets this object before it shuts the renderer down, while the window and its
// context still exist.
RetainedFrame::~RetainedFrame() {
  gl_->delete_framebuffers(1, &framebuffer_);
  gl_->delete_renderbuffers(1, &pixels_);
}

void RetainedFrame::resize(int width, int height) {
  gl_->bind_renderbuffer(GL_RENDERBUFFER, pixels_);
  gl_->renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl_->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl_->framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, pixels_);
  width_ = width;
  height_ = height;
  // Newly allocated storage has undefined contents, so the next comparison must not report a
  // partial change.
  damage_.invalidate();
}

bool RetainedFrame::paint(ImDrawData& frame, int framebuffer_width, int framebuffer_height, ImVec4 background) {
  // Both kept sizes start at 0, so the first paint of a non-empty framebuffer allocates the
  // storage. This comes before the comparison, which then sees the invalidation.
  if (framebuffer_width != width_ || framebuffer_height != height_) resize(framebuffer_width, framebuffer_height);
  const Damage damage = damage_.compare(frame);
  if (damage.extent == Damage::Extent::none) return false;
  gl_->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  // A partial repaint skips the clear, which would wipe the kept pixels outside the damaged area.
  if (damage.extent == Damage::Extent::whole) {
    glClearColor(background.x, background.y, background.z, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  clip_to(frame, damage);
  ImGui_ImplOpenGL3_RenderDrawData(&frame);
  // From here the kept pixels are the source and framebuffer 0, the window's own, is the target.
  gl_->bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  gl_->bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (damage.extent == Damage::Extent::area && back_buffer_kept_) {
    // The renderer counts rows from the bottom; the toolkit from the top.
    const ImVec2 scale = frame.FramebufferScale;
    const auto left = static_cast<int>((damage.min.x - frame.DisplayPos.x) * scale.x);
    const auto right = static_cast<int>((damage.max.x - frame.DisplayPos.x) * scale.x);
    // The larger toolkit y becomes the lower renderer row: with a height of 720, scale 1 and
    // origin 0, damage from y 100 to 150 gives bottom 570 and top 620.
    const int bottom = height_ - static_cast<int>((damage.max.y - frame.DisplayPos.y) * scale.y);
    const int top = height_ - static_cast<int>((damage.min.y - frame.DisplayPos.y) * scale.y);
    gl_->blit_framebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    // A partial change also lands here when the back buffer is not kept, since the rest of that
    // buffer cannot be relied on.
    gl_->blit_framebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

}  // namespace vantorix::frontends
