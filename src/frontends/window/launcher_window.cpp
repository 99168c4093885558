#include "frontends/window/launcher_window.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "frontends/launcher_app.hpp"
#include "frontends/window/frame_drawing.hpp"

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

Result<WindowHandle> create_window(const IconImage& icon) {
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "Vantorix");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Vantorix");
  WindowHandle window(glfwCreateWindow(theme::window_width, theme::window_height, "Vantorix", nullptr, nullptr));
  if (!window) return shell_failure("the window could not be created");
  glfwSetWindowSizeLimits(window.get(), theme::window_width, theme::window_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window.get(), 1, &image);
  glfwMakeContextCurrent(window.get());
  glfwSwapInterval(1);
  return window;
}

// The toolkit's context with its window shell and renderer back ends, torn down in order.
class ToolkitSession {
 public:
  static Result<std::unique_ptr<ToolkitSession>> start(GLFWwindow* window) {
    auto session = std::unique_ptr<ToolkitSession>(new ToolkitSession());
    ImGuiIO& io = ImGui::GetIO();
    // Window geometry and logs are never written to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    session->fonts_ = load_launcher_fonts();
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) return shell_failure("the window shell back end failed");
    session->shell_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) return shell_failure("the OpenGL renderer could not be started");
    session->renderer_ = true;
    return session;
  }
  ~ToolkitSession() {
    if (renderer_) ImGui_ImplOpenGL3_Shutdown();
    if (shell_) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  const LauncherFonts& fonts() const { return fonts_; }

 private:
  ToolkitSession() { ImGui::CreateContext(); }
  LauncherFonts fonts_;
  bool shell_ = false;
  bool renderer_ = false;
};

// Draws one frame of the application; true when it showed something animated.
bool render_frame(GLFWwindow* window, LauncherApp& app, const LauncherFonts& fonts) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  bool animated = false;
  app.update([&](const LauncherFrame& frame) {
    animated = frame.animated();
    apply_launcher_theme();
    return draw_launcher_frame(frame, fonts);
  });
  ImGui::Render();
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(background.x, background.y, background.z, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
  return animated;
}

void run_frame_loop(GLFWwindow* window, LauncherApp& app, const LauncherFonts& fonts) {
  // A press and its release can arrive in one batch of events; the toolkit needs a frame
  // for each, so a wake-up is followed by two more frames before the loop sleeps again.
  constexpr int frames_after_wake = 2;
  constexpr double animation_interval = 1.0 / 60;
  int frames_left = 1;
  bool animated = false;
  while (true) {
    if (animated) {
      glfwWaitEventsTimeout(animation_interval);
    } else if (frames_left > 0) {
      glfwPollEvents();
      --frames_left;
    } else {
      glfwWaitEvents();
      frames_left = frames_after_wake;
    }
    if (glfwWindowShouldClose(window)) return;
    animated = render_frame(window, app, fonts);
    if (app.close_requested()) return;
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
  VTX_ASSIGN_OR_RETURN(const WindowHandle window, create_window(icon));
  VTX_ASSIGN_OR_RETURN(const std::unique_ptr<ToolkitSession> toolkit, ToolkitSession::start(window.get()));
  LauncherApp app(std::move(operations), [link = shell.repaint] { link->request(); });
  run_frame_loop(window.get(), app, toolkit->fonts());
  return {};
}

}  // namespace vantorix::frontends
