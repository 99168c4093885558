#include "support/updater_version.hpp"

namespace vantorix {

const std::string_view updater_version = VANTORIX_UPDATER_VERSION;
const char* const updater_user_agent = "VantorixUpdater/" VANTORIX_UPDATER_VERSION;

}  // namespace vantorix
