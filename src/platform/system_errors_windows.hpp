#pragma once

// Windows error codes as the program's errors, with the system's own text for them.

#include <cstdint>

#include "support/error.hpp"

namespace vantorix::platform {

// A Win32 error code (GetLastError) with FormatMessageW's text.
Error windows_error(std::uint32_t code);
// An NTSTATUS from the cryptographic services.
Error windows_status_error(std::int32_t status);

}  // namespace vantorix::platform
