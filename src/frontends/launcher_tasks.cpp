/*
 * Holds the bodies of the launcher's background tasks and the real operations behind them. A task
 * calls its operation, packs the outcome into one event, sends it and then asks for a repaint.
 * Tasks reach the system only through the LauncherOperations they are given, so other operations
 * can stand in for the real ones. After a failed check or installation the task also looks for an
 * installed copy, which the window can offer to play.
 */
#include "frontends/launcher_tasks.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "frontends/game_launch.hpp"
#include "frontends/self_update_task.hpp"
#include "installation/install_release.hpp"
#include "installation/interrupted_update_recovery.hpp"
#include "installation/recovered_update_check.hpp"
#include "platform/console.hpp"
#include "records/locations.hpp"
#include "self_update/self_update_failure_record.hpp"

namespace vantorix::frontends {
namespace {

// The window does not show what the recovery put right.
Result<update_check::UpdateCheck> check_with_defaults(update_check::CheckProgress& progress) {
  UpdateOptions options;
  options.no_launch = true;
  return installation::check_after_recovery(options, {}, &progress);
}

std::optional<LaunchTarget> installed_copy_at_default_locations() {
  const Result<Locations> locations = default_locations();
  // Without default locations there is nowhere to look, so the failure is shown without a copy to
  // play.
  if (!locations.has_value()) return std::nullopt;
  return update_check::find_installed_copy_offline(locations->install_dir, locations->receipt_path);
}

// Takes a move-only function because the install and self-update tasks own a unique_ptr, which
// std::function cannot hold. Nothing joins the thread, so a task must own or share whatever it
// uses.
void start_detached_thread(std::move_only_function<void()> task) {
  try {
    // The catch covers only a thread that cannot be started. An exception that leaves the task
    // itself ends the program through std::terminate.
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& error) {
    // Without its task the window would wait for ever: stop the program instead.
    (void)platform::write_standard_stream(platform::StandardStream::error,
                                          std::string("Vantorix updater failed:\nstart background task: ") +
                                              error.what() + "\n");
    std::exit(1);
  }
}

}  // namespace

LauncherOperations production_launcher_operations() {
  return {
      .check = check_with_defaults,
      .default_installed_copy = installed_copy_at_default_locations,
      // Only --force moves a damaged receipt aside, and the window never forces.
      .install = [](const update_check::UpdateCheck& check,
                    ProgressSink& progress) { return installation::install_release(check, {}, &progress); },
      .installed_copy_offline = update_check::find_installed_copy_offline,
      .self_update = prepare_updater_self_update,
      .launch = [](const LaunchTarget& target) { return launch_game(target.install_dir, target.electron_tree); },
      .start_task = start_detached_thread,
      .take_earlier_failure = self_update::take_self_update_failure,
  };
}

void run_check_task(const LauncherOperations& operations, update_check::CheckProgress& progress, const EventSender& tx,
                    const RepaintRequest& repaint) {
  Result<update_check::UpdateCheck> check = operations.check(progress);
  // A default event holds a null check that counts as success, so both branches must set the
  // result.
  CheckFinished event;
  if (check.has_value()) {
    event.result = std::make_unique<update_check::UpdateCheck>(std::move(check).value());
  } else {
    event.result = std::unexpected(check.error().to_string());
    event.kind = check.error().kind();
    event.fallback = operations.default_installed_copy();
  }
  // A window that has gone cannot be told.
  (void)tx.send(std::move(event));
  // Comes after the send, so the frame it wakes finds the event already queued.
  repaint();
}

void run_earlier_failure_task(const LauncherOperations& operations, std::string failure, const EventSender& tx,
                              const RepaintRequest& repaint) {
  // The failure travels as a failed check and so ends in the same Failed card. Its kind stays
  // unknown, which means no hint is shown.
  CheckFinished event;
  event.result = std::unexpected(std::move(failure));
  event.fallback = operations.default_installed_copy();
  (void)tx.send(std::move(event));
  repaint();
}

void run_install_task(const LauncherOperations& operations, std::unique_ptr<update_check::UpdateCheck> check,
                      std::string release, std::filesystem::path install_dir, ProgressSink& progress,
                      const EventSender& tx, const RepaintRequest& repaint) {
  // The payload is copied now, because the check is gone by the time the event is sent. It is
  // filled in on failure too, where state_after ignores it.
  InstallFinished event{std::move(release), std::move(install_dir), check->artifact.payload, std::nullopt,
                        std::nullopt, FailureKind::unknown};
  const Status installed = operations.install(*check, progress);
  if (!installed.has_value()) {
    event.error = installed.error().to_string();
    event.kind = installed.error().kind();
    // Reads the locations from the check, so it must run before the reset below.
    event.fallback = operations.installed_copy_offline(check->locations.install_dir, check->locations.receipt_path);
  }
  // The check and its client are released before the window hears of the outcome.
  check.reset();
  (void)tx.send(std::move(event));
  repaint();
}

}  // namespace vantorix::frontends
