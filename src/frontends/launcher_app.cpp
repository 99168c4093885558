/*
 * Runs the launcher window as a state machine on the thread that calls update. Each frame first
 * turns queued task events into a new state, then draws that state and performs the action the
 * drawing returned. Checks, installations and self-updates go to start_task with their own copies
 * of the operations, sender and repaint callback, so a task holds no pointer to the application. A
 * task reports through the channel and a shared progress object, which leaves the state itself
 * without need of a lock.
 */
#include "frontends/launcher_app.hpp"

#include <utility>

#include "support/semver.hpp"

namespace vantorix::frontends {
namespace {

// The state_after overloads are picked by the event's type in apply. Success drops the event's
// fallback and kind, which matter only to Failed.
LauncherState state_after(CheckFinished event) {
  if (event.result.has_value()) return Verdict{std::move(event.result).value()};
  return Failed{std::move(event.fallback), std::move(event.result).error(), event.kind};
}

LauncherState state_after(InstallFinished event) {
  if (event.error.has_value()) return Failed{std::move(event.fallback), std::move(*event.error), event.kind};
  return Complete{std::move(event.electron_tree), std::move(event.release), std::move(event.install_dir)};
}

// Success needs no data: the card for Restarting asks for Exit by itself, so the window closes
// without a click.
LauncherState state_after(SelfUpdateFinished event) {
  if (event.error.has_value()) return Failed{std::move(event.fallback), std::move(*event.error), event.kind};
  return Restarting{};
}

}  // namespace

LauncherApp::LauncherApp(LauncherOperations operations, RepaintRequest repaint)
    : LauncherApp(std::move(operations), std::move(repaint), make_channel<WorkerEvent>()) {}

// Takes the channel as one pair because both ends must come from the same make_channel call, yet
// are stored in two members.
LauncherApp::LauncherApp(LauncherOperations operations, RepaintRequest repaint,
                         std::pair<EventSender, EventReceiver> channel)
    : operations_(std::move(operations)),
      repaint_(std::move(repaint)),
      tx_(std::move(channel.first)),
      rx_(std::move(channel.second)) {
  // The operation may be left unset; calling an empty std::function would throw, so that case
  // counts as no failure.
  std::optional<std::string> earlier_failure =
      operations_.take_earlier_failure ? operations_.take_earlier_failure() : std::nullopt;
  if (!earlier_failure.has_value()) {
    start_check();
    return;
  }
  // The state stays at its initial Checking until this task's event arrives.
  operations_.start_task([operations = operations_, failure = std::move(*earlier_failure), tx = tx_,
                          repaint = repaint_]() mutable {
    run_earlier_failure_task(operations, std::move(failure), tx, repaint);
  });
}

void LauncherApp::update(const DrawFrame& draw) {
  while (std::optional<WorkerEvent> event = rx_.try_receive()) apply(std::move(*event));
  perform(draw(launcher_frame(state_)));
}

void LauncherApp::apply(WorkerEvent event) {
  state_ = std::visit([](auto&& finished) { return state_after(std::move(finished)); }, std::move(event));
}

// None and CopyText match no branch and leave the state as it is.
void LauncherApp::perform(UserAction action) {
  if (std::holds_alternative<user_action::Retry>(action)) {
    start_check();
  } else if (std::holds_alternative<user_action::InstallUpdate>(action)) {
    // Needs the Verdict state, or std::get throws. The move leaves a null check in the state, so
    // the state must be replaced before the next frame is drawn. Release and folder are copied out
    // first, because the check itself goes to the task.
    std::unique_ptr<update_check::UpdateCheck> check = std::move(std::get<Verdict>(state_).check);
    std::string release = check->manifest.release;
    std::filesystem::path install_dir = check->locations.install_dir;
    // Owned by both the state and the task, so it lives until the later of the two lets go.
    auto progress = std::make_shared<ProgressSink>();
    state_ = Installing{release, install_dir, progress};
    operations_.start_task([operations = operations_, check = std::move(check), release = std::move(release),
                            install_dir = std::move(install_dir), progress = std::move(progress), tx = tx_,
                            repaint = repaint_]() mutable {
      run_install_task(operations, std::move(check), std::move(release), std::move(install_dir), *progress, tx,
                       repaint);
    });
  } else if (std::holds_alternative<user_action::UpdateUpdater>(action)) {
    std::unique_ptr<update_check::UpdateCheck> check = std::move(std::get<Verdict>(state_).check);
    auto progress = std::make_shared<ProgressSink>();
    state_ = UpdatingUpdater{
        check->updater_update.has_value() ? to_string(check->updater_update->version) : "unknown",
        check->locations.install_dir, progress};
    operations_.start_task([self_update = operations_.self_update, check = std::move(check),
                            progress = std::move(progress), tx = tx_, repaint = repaint_]() mutable {
      self_update(std::move(*check), *progress, tx, repaint);
    });
  } else if (const auto* play = std::get_if<user_action::Play>(&action)) {
    // The target lives in the action parameter, not in the state, so it is still valid when Failed
    // replaces the state. It becomes the fallback, which offers the same copy again.
    const Status launched = operations_.launch(play->target);
    if (launched.has_value()) {
      close_requested_ = true;
    } else {
      state_ = Failed{play->target, "Could not start the game: " + launched.error().to_string(),
                      launched.error().kind()};
    }
  } else if (std::holds_alternative<user_action::Exit>(action)) {
    close_requested_ = true;
  }
}

void LauncherApp::start_check() {
  // A new object for each check, so a retry starts without the figures of the check before.
  auto progress = std::make_shared<update_check::CheckProgress>();
  state_ = Checking{progress};
  operations_.start_task([operations = operations_, progress = std::move(progress), tx = tx_, repaint = repaint_] {
    run_check_task(operations, *progress, tx, repaint);
  });
}

}  // namespace vantorix::frontends
