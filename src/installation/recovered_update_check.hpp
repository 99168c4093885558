#pragma once

#include <functional>
#include <string>

#include "records/update_options.hpp"
#include "support/error.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::installation {

// Hears the line describe_recovery gives for a recovery that did something.
using RecoveryListener = std::function<void(const std::string& line)>;

// The update check of a run that may change the installation. It first puts right what
// interrupted updates left at the locations the options resolve to (see
// recover_interrupted_updates), before the check's first request, so that a game they left
// without its directory is back even when the release host cannot be reached; then it checks
// at the same locations.
// `progress` as in run_update_check.
Result<update_check::UpdateCheck> check_after_recovery(const UpdateOptions& options,
                                                       const RecoveryListener& report_recovery = {},
                                                       update_check::CheckProgress* progress = nullptr);

}  // namespace vantorix::installation
