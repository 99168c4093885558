#pragma once

#include <zip.h>

#include "support/error.hpp"

namespace vantorix::package_reading::zip_library {

// libzip's message, with "Invalid checksum" for a CRC-32 mismatch.
Error reader_error(zip_error_t* error);
Error reader_error_code(int code);

}  // namespace vantorix::package_reading::zip_library
