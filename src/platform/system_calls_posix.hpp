#pragma once

// What the POSIX implementations of this layer share: errno as the program's error, and
// the descriptor calls that repeat until done.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace vantorix::platform {

// The error of the system call that just failed.
std::unexpected<Error> last_error();

// Writes every byte, repeating short and interrupted writes.
Status write_every_byte(int descriptor, std::span<const std::byte> bytes);

// Waits until what was written through the descriptor is on the disk; a file system that
// cannot flush is left as it is.
Status flush_descriptor(int descriptor);

// A system time in 100-nanosecond units since 1601-01-01 UTC.
std::uint64_t to_file_time(const struct timespec& time);

// The environment a started program inherits: this process's as it was started, so
// without a TZ that settle_local_time_zone set. Ends in a null entry.
std::vector<char*> inherited_environment();

}  // namespace vantorix::platform
