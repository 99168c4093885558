#pragma once

#include "frontends/launcher_state.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::frontends {

// Body of the window's self-update task: stages the updater the check requires (its download
// followed by `progress`) and hands over to it, then sends SelfUpdateFinished (with the check's verified installed copy as
// fallback) and requests a repaint.
void prepare_updater_self_update(update_check::UpdateCheck check, ProgressSink& progress, const EventSender& tx,
                                 const RepaintRequest& repaint);

}  // namespace vantorix::frontends
