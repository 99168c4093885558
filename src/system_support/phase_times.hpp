#pragma once

// How long each phase of a run took, for measuring the updater from outside without a
// tracer that slows it down. Off unless the environment variable VANTORIX_PHASE_TIMES is
// "1"; then each finished phase is one line on standard error, "phase NAME: SECONDS s", with
// SECONDS counted from the end of the phase before it (the first from the process start).
// Nothing else ever reads the setting, so a run's output, files and checks stay the same.

#include <string_view>

namespace vantorix {

// Marks the end of the phase `name`. Call from one thread only.
void end_phase(std::string_view name);

}  // namespace vantorix
