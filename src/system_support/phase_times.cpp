#include "system_support/phase_times.hpp"

#include <chrono>
#include <cstdio>

#include "platform/environment.hpp"

namespace vantorix {
namespace {

using Clock = std::chrono::steady_clock;

// Taken while the program is loaded, so the first phase includes the start-up.
Clock::time_point previous_end = Clock::now();

bool phase_times_wanted() {
  static const bool wanted = platform::environment_variable("VANTORIX_PHASE_TIMES") == "1";
  return wanted;
}

}  // namespace

void end_phase(std::string_view name) {
  if (!phase_times_wanted()) return;
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - previous_end).count();
  previous_end = now;
  std::fprintf(stderr, "phase %.*s: %.3f s\n", static_cast<int>(name.size()), name.data(), seconds);
  std::fflush(stderr);
}

}  // namespace vantorix
