#include "frontends/console.hpp"

#include <iostream>

#include "frontends/game_launch.hpp"
#include "installation/install_release.hpp"
#include "installation/interrupted_update_recovery.hpp"
#include "support/text.hpp"
#include "support/updater_version.hpp"
#include "system_support/display_path.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::frontends {
namespace {

void print_check_report(const update_check::UpdateCheck& check) {
  std::cout << "Latest release: " << check.manifest.release << "\n";
  if (check.manifest.expires) std::cout << "Manifest expires: " << format_utc_time(*check.manifest.expires) << "\n";
  std::cout << "Package SHA-256: " << check.artifact.sha256 << "\n"
            << "Install path: " << display_path(check.install_dir) << "\n"
            << "Status: " << (check.up_to_date ? "up to date" : "update required") << "\n";
  if (check.updater_update.has_value()) {
    std::cout << "Updater status: version " << to_string(check.updater_update->version) << " is required (running "
              << updater_version << ")\n";
  } else {
    std::cout << "Updater status: up to date\n";
  }
}

// Before the check's first request, so that a game an interrupted run left without its
// directory is back even when the release host cannot be reached.
Status recover_interrupted_updates(const UpdateOptions& options) {
  VTX_ASSIGN_OR_RETURN(const update_check::UpdateDirectories directories,
                       update_check::resolve_update_directories(options));
  VTX_ASSIGN_OR_RETURN(const installation::RecoveryReport report,
                       installation::recover_interrupted_updates(directories));
  if (report.did_something()) std::cerr << installation::describe_recovery(report, directories.install_dir) << std::endl;
  return {};
}

}  // namespace

Status run_console(const UpdateOptions& options) {
  std::cout << "Checking for Vantorix updates..." << std::endl;
  if (!options.check_only) VTX_TRY(recover_interrupted_updates(options));
  VTX_ASSIGN_OR_RETURN(const update_check::UpdateCheck check, update_check::run_update_check(options));
  if (options.check_only) {
    print_check_report(check);
    std::cout.flush();
    return {};
  }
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
    VTX_TRY(installation::install_release(check));
    std::cout << "Release " << release << " installed and verified." << std::endl;
  }
  if (!options.no_launch) VTX_TRY(launch_game(check.install_dir, check.artifact.payload));
  return {};
}

}  // namespace vantorix::frontends
