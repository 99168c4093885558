/*
 * Derives the version, the user agent and the version record from one macro, so they cannot
 * disagree.
 */
#include "support/updater_version.hpp"

namespace vantorix {

const std::string_view updater_version = VANTORIX_UPDATER_VERSION;
const char* const updater_user_agent = "VantorixUpdater/" VANTORIX_UPDATER_VERSION;
// The attribute makes the compiler emit the array even if nothing refers to it.
[[gnu::used]] const char updater_version_record[] = "vantorix-updater-version=" VANTORIX_UPDATER_VERSION "\n";

}  // namespace vantorix
