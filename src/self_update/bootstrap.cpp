/*
 * Hands the program over to its stable per-user copy and clears what earlier updates left behind.
 * A stable copy already in place is tried first; otherwise the running file is installed there,
 * verified and started, and the install is rolled back if either of the last two steps fails. The
 * public functions return no error to their caller: they print it or drop it, so the start of the
 * program can go on. They share no state and look up the updater's paths afresh.
 */
#include "self_update/bootstrap.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/executable_signature.hpp"
#include "platform/file_system.hpp"
#include "records/locations.hpp"
#include "self_update/activation_leftovers.hpp"
#include "self_update/updater_activation.hpp"
#include "self_update/updater_locations.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::self_update {
namespace {

// 24 hours in 100-nanosecond units.
constexpr std::uint64_t stale_staging_age = 864'000'000'000;

void report(std::string_view line_opening, const Error& error) {
  // Nothing is left to tell of a failed write: the window opens either way.
  (void)platform::write_standard_stream(platform::StandardStream::error,
                                        std::string(line_opening) + error.to_string() + "\n");
}

// The handover to a stable copy that is there already; any failure means "install it".
bool started_existing_stable_copy(const Path& stable) {
  // The checks run left to right and stop at the first failure, so a file that fails one of them
  // is not started. Its version and content are not compared with the running file: a differing
  // copy still gets the handover.
  return require_updater_executable(stable).has_value() && platform::verify_platform_signature(stable).has_value() &&
         start_updater_executable(stable).has_value();
}

Result<bool> install_and_start_stable_copy() {
  VTX_ASSIGN_OR_RETURN(const Path running, running_updater_path());
  VTX_ASSIGN_OR_RETURN(const UpdaterPaths updater, updater_paths());
  const Path& stable = updater.stable_updater;
  // Without this test the stable copy would start another instance of itself, which would do the
  // same in turn.
  if (same_updater_path(running, stable)) return false;
  if (started_existing_stable_copy(stable)) return true;

  // This covers the source file before it is copied; the check after activation covers the file
  // that then stands at the stable path.
  VTX_TRY(platform::verify_platform_signature(running));
  VTX_ASSIGN_OR_RETURN_CONTEXT(UpdaterActivation activation, activate_copied_updater(running, stable),
                               "install updater in its stable per-user location");
  if (Status verified = platform::verify_platform_signature(stable); !verified.has_value()) {
    activation.roll_back();
    return fail(std::move(verified).error().context("verify installed updater signature"));
  }
  if (Status started = start_updater_executable(stable); !started.has_value()) {
    // Rolling back comes before the return, while the activation can still be undone; that is also
    // why the commit waits until the copy has started.
    activation.roll_back();
    return fail(std::move(started).error().context("start the installed updater"));
  }
  VTX_TRY(activation.commit());
  return true;
}

Status remove_stale_staging_entries() {
  VTX_ASSIGN_OR_RETURN(const UpdaterPaths updater, updater_paths());
  const Path& staging_root = updater.self_update_staging;
  Result<std::vector<std::string>> names = platform::list_directory(staging_root);
  if (!names.has_value()) {
    // A missing staging directory means there is nothing to clean, which is success.
    if (names.error().is_not_found()) return {};
    return fail(std::move(names).error().context("read updater self-update staging directory"));
  }
  const std::uint64_t now = platform::current_file_time();
  for (const std::string& name : *names) {
    const Path entry = staging_root / name;
    VTX_ASSIGN_OR_RETURN(const std::uint64_t written, platform::last_write_time(entry));
    // The first test guards the unsigned subtraction: an entry dated one unit after now would wrap
    // round to an enormous age and be removed. An entry exactly 864'000'000'000 units old is
    // already stale.
    if (written <= now && now - written >= stale_staging_age) {
      // A failure ends the sweep, so entries later in the listing wait for another run.
      VTX_TRY_CONTEXT(remove_path(entry), "remove stale updater staging path " + display_path(entry));
    }
  }
  return {};
}

}  // namespace

bool bootstrap_stable_updater() {
  Result<bool> started = install_and_start_stable_copy();
  if (started.has_value()) return *started;
  // The error becomes a printed line and false, which tells the caller to open the window in this
  // process.
  report("Could not install the updater launcher copy: ", started.error());
  return false;
}

void clean_stale_self_update_staging() {
  if (Status cleaned = remove_stale_staging_entries(); !cleaned.has_value()) {
    report("Could not clean old updater staging files: ", cleaned.error());
  }
}

void recover_stable_updater() {
  // Failed path lookup is passed over in silence, unlike in the two functions above.
  if (const Result<UpdaterPaths> updater = updater_paths(); updater.has_value()) {
    recover_activation_leftovers(updater->stable_updater);
  }
}

}  // namespace vantorix::self_update
