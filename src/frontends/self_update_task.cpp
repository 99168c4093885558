#include "frontends/self_update_task.hpp"

#include <utility>

namespace vantorix::frontends {

void prepare_updater_self_update(installation::UpdateCheck check, const EventSender& tx,
                                 const RepaintRequest& repaint) {
  // A window that has gone cannot be told.
  (void)tx.send(SelfUpdateFinished{std::move(check.installed_copy),
                                   "updater self-update is not available yet in this build"});
  repaint();
}

}  // namespace vantorix::frontends
