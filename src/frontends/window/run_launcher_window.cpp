/*
 * Runs the start-up steps of window mode in a fixed order, ending in the window's frame loop.
 */
#include "frontends/window/run_launcher_window.hpp"

#include "frontends/launcher_tasks.hpp"
#include "frontends/window/embedded_assets.hpp"
#include "frontends/window/launcher_icon.hpp"
#include "frontends/window/launcher_window.hpp"
#include "self_update/bootstrap.hpp"

namespace vantorix::frontends {

Status run_launcher_window(bool bootstrap) {
  self_update::recover_stable_updater();
  if (bootstrap && self_update::bootstrap_stable_updater()) return {};
  self_update::clean_stale_self_update_staging();
  // The icon is decoded before any window exists, so a bad icon returns its error without opening
  // one.
  VTX_ASSIGN_OR_RETURN(const IconImage icon, load_launcher_icon(embedded::launcher_icon()));
  return open_launcher_window(icon, production_launcher_operations());
}

}  // namespace vantorix::frontends
