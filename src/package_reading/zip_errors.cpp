/*
 * Turns libzip failures into the program's Error; a bare code is first wrapped in a temporary
 * zip_error_t, so both forms get their text in one place.
 */
#include "package_reading/zip_errors.hpp"

namespace vantorix::package_reading::zip_library {

Error reader_error(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_CRC) return Error::message("Invalid checksum");
  return Error::message(zip_error_strerror(error));
}

Error reader_error_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error result = reader_error(&error);
  zip_error_fini(&error);
  return result;
}

}  // namespace vantorix::package_reading::zip_library
