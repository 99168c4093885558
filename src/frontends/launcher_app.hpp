#pragma once

#include <functional>
#include <utility>

#include "frontends/launcher_screen.hpp"
#include "frontends/launcher_state.hpp"
#include "frontends/launcher_tasks.hpp"

namespace vantorix::frontends {

// The launcher window's application: its state, the event channel of its tasks, and what
// a frame's action does. Runs on the window's thread; only the tasks run elsewhere.
class LauncherApp {
 public:
  // Draws one frame and returns the action its widgets produced.
  using DrawFrame = std::function<UserAction(const LauncherFrame&)>;

  // Starts the first update check at once, so the first frame already shows Checking. When an
  // earlier failure is to be shown, that task ends in it instead of checking.
  LauncherApp(LauncherOperations operations, RepaintRequest repaint);

  // One frame: applies every queued event in arrival order, draws the state and performs
  // the frame's action.
  void update(const DrawFrame& draw);

  const LauncherState& state() const { return state_; }
  // Exit, a successful game launch or the hand-over to a new updater closed the window.
  bool close_requested() const { return close_requested_; }

 private:
  LauncherApp(LauncherOperations operations, RepaintRequest repaint, std::pair<EventSender, EventReceiver> channel);
  void apply(WorkerEvent event);
  void perform(UserAction action);
  void start_check();

  LauncherOperations operations_;
  RepaintRequest repaint_;
  EventSender tx_;
  EventReceiver rx_;
  LauncherState state_ = Checking{};
  bool close_requested_ = false;
};

}  // namespace vantorix::frontends
