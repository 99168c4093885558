#pragma once

// The environment variables and the per-user directories they name.

#include <optional>
#include <string>

#include "platform/paths.hpp"

namespace vantorix::platform {

std::optional<std::string> environment_variable(const char* name);

// The per-user application data directory (LOCALAPPDATA; here $LOCALAPPDATA, else
// $XDG_DATA_HOME, else $HOME/.local/share), if the environment names one.
std::optional<Path> local_app_data_dir();
// The user's home directory (USERPROFILE; here $USERPROFILE, else $HOME), if named.
std::optional<Path> user_profile_dir();

}  // namespace vantorix::platform
