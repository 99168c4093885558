#pragma once

#include "frontends/launcher_tasks.hpp"
#include "frontends/window/launcher_icon.hpp"
#include "support/error.hpp"

namespace vantorix::frontends {

// Opens the fixed-size launcher window with `icon`, runs the launcher application with
// `operations` until the window closes, and then returns. A window shell or renderer that
// cannot start gives "open launcher window: {}" with the shell's own text.
Status open_launcher_window(const IconImage& icon, LauncherOperations operations);

}  // namespace vantorix::frontends
