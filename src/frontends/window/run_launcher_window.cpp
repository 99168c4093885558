#include "frontends/window/run_launcher_window.hpp"

#include "frontends/launcher_tasks.hpp"
#include "frontends/window/embedded_assets.hpp"
#include "frontends/window/launcher_icon.hpp"
#include "frontends/window/launcher_window.hpp"

namespace vantorix::frontends {

Status run_launcher_window(bool /*bootstrap*/) {
  VTX_ASSIGN_OR_RETURN(const IconImage icon, load_launcher_icon(embedded::launcher_icon()));
  return open_launcher_window(icon, production_launcher_operations());
}

}  // namespace vantorix::frontends
