#include "frontends/console.hpp"

#include <iostream>

#include "frontends/game_launch.hpp"
#include "frontends/launcher_screen.hpp"
#include "installation/install_release.hpp"
#include "installation/recovered_update_check.hpp"
#include "self_update/self_update.hpp"
#include "self_update/self_update_failure_record.hpp"
#include "support/text.hpp"
#include "support/updater_version.hpp"
#include "system_support/display_path.hpp"
#include "system_support/phase_times.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::frontends {
namespace {

void print_check_report(const update_check::UpdateCheck& check) {
  std::cout << "Latest release: " << check.manifest.release << "\n";
  if (check.manifest.expires) std::cout << "Manifest expires: " << format_utc_time(*check.manifest.expires) << "\n";
  std::cout << "Package SHA-256: " << check.artifact.sha256 << "\n"
            << "Install path: " << display_path(check.locations.install_dir) << "\n"
            << "Status: " << (check.up_to_date ? "up to date" : "update required") << "\n";
  // A chunked release downloads only what the installed files lack.
  if (check.chunked.has_value()) std::cout << "Download: " << download_size_text(check) << "\n";
  if (check.updater_update.has_value()) {
    std::cout << "Updater status: version " << to_string(check.updater_update->version) << " is required (running "
              << updater_version << ")\n";
  } else {
    std::cout << "Updater status: up to date\n";
  }
}

// A line about what the run put right on the disk: on standard error, at once.
void print_repair(const std::string& line) { std::cerr << line << std::endl; }

// A check-only run changes nothing, so it leaves interrupted updates to the next run that may.
Result<update_check::UpdateCheck> check_for(const UpdateOptions& options) {
  if (options.check_only) return update_check::run_update_check(options);
  return installation::check_after_recovery(options, print_repair);
}

// The window's self-update, headless: the console waits for the helper and reports its outcome.
Status update_the_updater(const update_check::UpdateCheck& check) {
  if (!check.updater_update.has_value()) {
    std::cout << "Updater " << updater_version << " is up to date." << std::endl;
    return {};
  }
  const std::string version = to_string(check.updater_update->version);
  std::cout << "Updating the updater to version " << version << "..." << std::endl;
  VTX_TRY(self_update::run_updater_self_update(check));
  std::cout << "Updater version " << version << " installed and verified." << std::endl;
  return {};
}

}  // namespace

Status run_console(const UpdateOptions& options) {
  // What the last self-update helper could not say: its output went nowhere.
  if (const std::optional<std::string> failure = self_update::take_self_update_failure()) {
    std::cerr << *failure << std::endl;
  }
  std::cout << "Checking for Vantorix updates..." << std::endl;
  VTX_ASSIGN_OR_RETURN(const update_check::UpdateCheck check, check_for(options));
  end_phase("check");
  if (options.check_only) {
    print_check_report(check);
    std::cout.flush();
    return {};
  }
  if (options.update_updater) return update_the_updater(check);
  if (check.updater_update.has_value()) {
    return fail("updater version " + to_string(check.updater_update->version) +
                " is required; run the updater normally to install its signed self-update before using "
                "diagnostic update options");
  }
  const std::string& release = check.manifest.release;
  if (check.up_to_date) {
    std::cout << "Release " << release << " is already installed and verified." << std::endl;
  } else {
    std::cout << "Installing release " << release << "..." << std::endl;
    VTX_TRY(installation::install_release(check, print_repair));
    // The backup, the staging directory and the lock are gone once the installation returns.
    end_phase("cleanup");
    std::cout << "Release " << release << " installed and verified." << std::endl;
  }
  if (!options.no_launch) VTX_TRY(launch_game(check.locations.install_dir, check.artifact.payload));
  return {};
}

}  // namespace vantorix::frontends
