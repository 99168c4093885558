#include "platform/clock.hpp"

#include <windows.h>

namespace vantorix::platform {

std::uint64_t current_file_time() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

std::chrono::sys_seconds current_utc_time() {
  // 100-nanosecond ticks since 1601-01-01; the Unix epoch is 11644473600 seconds later.
  const auto since_1601 = std::chrono::seconds(current_file_time() / 10'000'000);
  return std::chrono::sys_seconds(since_1601 - std::chrono::seconds(11'644'473'600));
}

// The C runtime reads the zone once and keeps it.
void settle_local_time_zone() {}

}  // namespace vantorix::platform
