/*
 * Runs the updater's staging on the calling thread and reports the outcome as one
 * SelfUpdateFinished event, sent before the repaint is requested so that the repaint can show it.
 */
#include "frontends/self_update_task.hpp"

#include <utility>

#include "self_update/self_update.hpp"

namespace vantorix::frontends {

void prepare_updater_self_update(update_check::UpdateCheck check, ProgressSink& progress, const EventSender& tx,
                                 const RepaintRequest& repaint) {
  std::optional<LaunchTarget> fallback = check.installed_copy;
  const Status staged = self_update::stage_updater_self_update(check, &progress);
  std::optional<std::string> error;
  FailureKind kind = FailureKind::unknown;
  // On success error stays empty and kind stays unknown, so kind means something only beside an
  // error.
  if (!staged.has_value()) {
    error = staged.error().to_string();
    kind = staged.error().kind();
  }
  // A window that has gone cannot be told.
  (void)tx.send(SelfUpdateFinished{std::move(fallback), std::move(error), kind});
  repaint();
}

}  // namespace vantorix::frontends
