#include "installation/recovered_update_check.hpp"

#include "installation/interrupted_update_recovery.hpp"
#include "records/locations.hpp"

namespace vantorix::installation {

Result<update_check::UpdateCheck> check_after_recovery(const UpdateOptions& options,
                                                       const RecoveryListener& report_recovery,
                                                       update_check::CheckProgress* progress) {
  VTX_ASSIGN_OR_RETURN(Locations locations, resolve_locations(options));
  VTX_ASSIGN_OR_RETURN(const RecoveryReport report, recover_interrupted_updates(locations));
  if (report.did_something() && report_recovery) report_recovery(describe_recovery(report, locations.install_dir));
  return update_check::run_update_check(options, std::move(locations), progress);
}

}  // namespace vantorix::installation
