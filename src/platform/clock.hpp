#pragma once

// The system clock and local-time conversions.

#include <chrono>
#include <cstdint>

namespace vantorix::platform {

// The current time in 100-nanosecond units since 1601-01-01 UTC, as file times count.
std::uint64_t current_file_time();
// The current time of the system clock in UTC, to the whole second below it.
std::chrono::sys_seconds current_utc_time();

// Makes this process's local-time conversions read the system's time-zone rules once
// instead of looking at them again on every call (the ZIP reader converts every entry's
// time), without changing the environment that the programs it starts inherit. Call it
// before any other thread runs. Nothing to do where conversions are cached anyway.
void settle_local_time_zone();

}  // namespace vantorix::platform
