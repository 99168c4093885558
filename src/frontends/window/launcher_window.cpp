#include "frontends/window/launcher_window.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "frontends/keyboard_focus.hpp"
#include "frontends/launcher_app.hpp"
#include "frontends/window/frame_drawing.hpp"
#include "frontends/window/retained_frame.hpp"
#include "frontends/window/window_input.hpp"

namespace vantorix::frontends {
namespace {

// The window shell reports its failures through a callback; the last one is kept for the
// failure message.
std::string& last_shell_error() {
  static std::string text;
  return text;
}

void remember_shell_error(int, const char* description) { last_shell_error() = description; }

std::unexpected<Error> shell_failure(const char* fallback) {
  const std::string& text = last_shell_error();
  return fail("open launcher window: " + (text.empty() ? std::string(fallback) : text));
}

// Lets tasks wake the frame loop for as long as the window shell is running; a task that
// finishes after the window has gone wakes nothing.
class RepaintLink {
 public:
  void request() {
    std::lock_guard lock(mutex_);
    if (open_) glfwPostEmptyEvent();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
};

struct ShellSession {
  std::shared_ptr<RepaintLink> repaint = std::make_shared<RepaintLink>();
  ~ShellSession() {
    repaint->close();
    glfwTerminate();
  }
};

struct WindowDeleter {
  void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<GLFWwindow, WindowDeleter>;

// The monitor's content scale (X11's Xft.dpi over 96, Windows' per-monitor DPI), capped so
// that the window fits the monitor's work area; never below the logical size.
float window_scale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return 1;
  float x = 1;
  float y = 1;
  glfwGetMonitorContentScale(monitor, &x, &y);
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  glfwGetMonitorWorkarea(monitor, &left, &top, &width, &height);
  float scale = std::max(x, y);
  if (width > 0 && height > 0) {
    scale = std::min({scale, static_cast<float>(width) / theme::window_width,
                      static_cast<float>(height) / theme::window_height});
  }
  return std::max(scale, 1.0f);
}

Result<WindowHandle> create_window(const IconImage& icon, float scale) {
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "Vantorix");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Vantorix");
  const auto width = static_cast<int>(std::lround(theme::window_width * scale));
  const auto height = static_cast<int>(std::lround(theme::window_height * scale));
  WindowHandle window(glfwCreateWindow(width, height, "Vantorix", nullptr, nullptr));
  if (!window) return shell_failure("the window could not be created");
  glfwSetWindowSizeLimits(window.get(), width, height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window.get(), 1, &image);
  glfwMakeContextCurrent(window.get());
  glfwSwapInterval(1);
  return window;
}

// The toolkit's context with its window shell and renderer back ends, torn down in order.
class ToolkitSession {
 public:
  static Result<std::unique_ptr<ToolkitSession>> start(GLFWwindow* window, float scale) {
    auto session = std::unique_ptr<ToolkitSession>(new ToolkitSession());
    ImGuiIO& io = ImGui::GetIO();
    // Window geometry and logs are never written to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    session->atlas_.emplace(scale);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) return shell_failure("the window shell back end failed");
    session->shell_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) return shell_failure("the OpenGL renderer could not be started");
    session->renderer_ = true;
    VTX_ASSIGN_OR_RETURN_CONTEXT(session->retained_, RetainedFrame::create(), "open launcher window");
    return session;
  }
  ~ToolkitSession() {
    retained_.reset();
    if (renderer_) ImGui_ImplOpenGL3_Shutdown();
    if (shell_) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  const LauncherFonts& fonts() const { return atlas_->fonts(); }
  LauncherFontAtlas& atlas() { return *atlas_; }
  // Gives the renderer the atlas again after the atlas was rebuilt.
  void upload_fonts() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    retained_->invalidate();
  }
  RetainedFrame& retained() { return *retained_; }

 private:
  ToolkitSession() { ImGui::CreateContext(); }
  std::optional<LauncherFontAtlas> atlas_;
  std::unique_ptr<RetainedFrame> retained_;
  bool shell_ = false;
  bool renderer_ = false;
};

// What the frames of one window share.
struct FrameContext {
  GLFWwindow* window;
  LauncherApp& app;
  ToolkitSession& toolkit;
  WindowInput& input;
  ButtonFocus focus{};
};

// What a drawn frame asks of the frame loop.
struct FrameNeeds {
  // Something moves on its own: keep drawing at the animation's rate.
  bool animated = false;
  // Draw one more frame soon, input or not.
  bool another_frame = false;
};

// Draws one frame of the application and presents it if anything changed on the screen.
FrameNeeds render_frame(FrameContext& context) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  FrameNeeds needs;
  bool lacks_glyphs = false;
  context.app.update([&](const LauncherFrame& frame) {
    needs.animated = frame.animated();
    lacks_glyphs = context.toolkit.atlas().lacks_glyphs_for(frame);
    const UserAction keyed = context.focus.press(frame, context.input.take_keys());
    apply_launcher_theme(context.toolkit.fonts().scale);
    const DrawnFrame drawn = draw_launcher_frame(frame, context.toolkit.fonts(), context.focus.focused());
    needs.another_frame = drawn.settling;
    const UserAction action = combined_action(drawn.action, keyed);
    if (const auto* copy = std::get_if<user_action::CopyText>(&action)) {
      glfwSetClipboardString(context.window, copy->text.c_str());
      return UserAction{user_action::None{}};
    }
    return action;
  });
  ImGui::Render();
  if (lacks_glyphs) {
    // This frame's texts miss characters: it is not shown, and the next one has them.
    context.toolkit.atlas().rebuild();
    context.toolkit.upload_fonts();
    needs.another_frame = true;
    return needs;
  }
  if (context.input.take_pixels_lost()) context.toolkit.retained().invalidate();
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(context.window, &width, &height);
  if (context.toolkit.retained().paint(*ImGui::GetDrawData(), width, height,
                                       ImGui::GetStyle().Colors[ImGuiCol_WindowBg])) {
    glfwSwapBuffers(context.window);
  }
  return needs;
}

void run_frame_loop(FrameContext& context) {
  GLFWwindow* window = context.window;
  // A press and its release can arrive in one batch of events; the toolkit needs a frame
  // for each, so a wake-up is followed by two more frames before the loop sleeps again.
  constexpr int frames_after_wake = 2;
  // A spinner turns smoothly at 25 frames a second; more would only cost the processor,
  // which a software renderer spends on every frame.
  constexpr double animation_interval = 1.0 / 25;
  int frames_left = 1;
  bool animated = false;
  double next_animation_frame = 0;
  while (true) {
    if (animated) {
      // Input still wakes the loop at once; the animation alone never draws sooner.
      const double wait = next_animation_frame - glfwGetTime();
      if (wait > 0) {
        glfwWaitEventsTimeout(wait);
      } else {
        glfwPollEvents();
      }
    } else if (frames_left > 0) {
      glfwPollEvents();
      --frames_left;
    } else {
      glfwWaitEvents();
      frames_left = frames_after_wake;
    }
    if (glfwWindowShouldClose(window)) return;
    const bool was_animated = animated;
    const FrameNeeds needs = render_frame(context);
    animated = needs.animated;
    if (needs.another_frame) frames_left = std::max(frames_left, 1);
    const double now = glfwGetTime();
    if (animated && (!was_animated || now >= next_animation_frame)) {
      // On the animation's own beat, unless it fell a whole frame behind.
      const bool on_beat = was_animated && now - next_animation_frame < animation_interval;
      next_animation_frame = (on_beat ? next_animation_frame : now) + animation_interval;
    }
    if (context.app.close_requested()) return;
    // A press and its release taken in one batch leave a button held in the toolkit's view;
    // only one more frame lets it see the release.
    if (ImGui::IsAnyItemActive() && glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_RELEASE) {
      frames_left = std::max(frames_left, 1);
    }
  }
}

}  // namespace

Status open_launcher_window(const IconImage& icon, LauncherOperations operations) {
  glfwSetErrorCallback(remember_shell_error);
  if (glfwInit() == GLFW_FALSE) return shell_failure("the window shell could not be started");
  ShellSession shell;
  const float scale = window_scale();
  VTX_ASSIGN_OR_RETURN(const WindowHandle window, create_window(icon, scale));
  WindowInput input(window.get());
  VTX_ASSIGN_OR_RETURN(const std::unique_ptr<ToolkitSession> toolkit, ToolkitSession::start(window.get(), scale));
  LauncherApp app(std::move(operations), [link = shell.repaint] { link->request(); });
  FrameContext context{window.get(), app, *toolkit, input};
  run_frame_loop(context);
  return {};
}

}  // namespace vantorix::frontends
