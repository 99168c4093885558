#pragma once

// The first-run bootstrap and the cleanup that run before the launcher window opens.

namespace vantorix::self_update {

// Installs the running copy as the stable updater when it is not that copy already, and
// hands over to the stable copy. True when the stable copy was started and this process
// must end; false when this process opens the window itself. A failure is reported on
// standard error as "Could not install the updater launcher copy: {chain}".
bool bootstrap_stable_updater();

// Removes self-update staging entries last written 24 hours ago or earlier. A failure is
// reported on standard error as "Could not clean old updater staging files: {chain}".
void clean_stale_self_update_staging();

// Clears what killed activations left beside the stable updater (see
// activation_leftovers.hpp); nothing to do when LOCALAPPDATA is unavailable.
void recover_stable_updater();

}  // namespace vantorix::self_update
