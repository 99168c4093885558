#pragma once

// The window's background tasks. Each runs on a thread of its own, owns its inputs, sends
// exactly one event and then asks the window to repaint. The work itself comes in as
// function objects, so that the window can be driven without network or disk.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frontends/launcher_state.hpp"
#include "records/manifest.hpp"
#include "support/error.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::frontends {

struct LauncherOperations {
  // The update check with every option at its default: production manifest, default
  // directories, signed manifests only.
  std::function<Result<update_check::UpdateCheck>(update_check::CheckProgress& progress)> check;
  // The verified installed copy at the default locations, when there is one.
  std::function<std::optional<LaunchTarget>()> default_installed_copy;
  std::function<Status(const update_check::UpdateCheck&, ProgressSink& progress)> install;
  // The verified installed copy of an installation directory and receipt file.
  std::function<std::optional<LaunchTarget>(const std::filesystem::path& install_dir,
                                            const std::filesystem::path& receipt_path)>
      installed_copy_offline;
  // Prepares and hands over the updater's self-update; sends SelfUpdateFinished itself and
  // then requests a repaint.
  std::function<void(update_check::UpdateCheck check, ProgressSink& progress, const EventSender& tx,
                     const RepaintRequest& repaint)>
      self_update;
  // Starts the game and returns at once.
  std::function<Status(const LaunchTarget&)> launch;
  // Runs a task on a new detached thread; the program ends if no thread can be made.
  std::function<void(std::move_only_function<void()> task)> start_task;
  // What a failed self-update left for this start to show instead of the first check, once.
  std::function<std::optional<std::string>()> take_earlier_failure;
};

// The real check, installation, self-update, launch and threads.
LauncherOperations production_launcher_operations();

void run_check_task(const LauncherOperations& operations, update_check::CheckProgress& progress, const EventSender& tx,
                    const RepaintRequest& repaint);

// Ends the first check with an earlier failure instead, offering the verified installed copy.
void run_earlier_failure_task(const LauncherOperations& operations, std::string failure, const EventSender& tx,
                              const RepaintRequest& repaint);

// `release` and `install_dir` are the task's own copies of what the window shows.
void run_install_task(const LauncherOperations& operations, std::unique_ptr<update_check::UpdateCheck> check,
                      std::string release, std::filesystem::path install_dir, ProgressSink& progress,
                      const EventSender& tx, const RepaintRequest& repaint);

}  // namespace vantorix::frontends
