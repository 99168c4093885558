#include "package_reading/zip_library.hpp"

namespace vantorix::package_reading::zip_library {
namespace {

constexpr std::uint32_t unix_file_type_mask = 0170000;
constexpr std::uint32_t unix_regular_file = 0100000;
constexpr std::uint32_t unix_execute_bits = 0111;

}  // namespace

Result<zip_t*> open_source(zip_source_callback callback, void* state, void (*discard)(void* state)) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(callback, state, &error);
  if (source == nullptr) {
    discard(state);
    Error failure = reader_error(&error);
    zip_error_fini(&error);
    return fail(std::move(failure));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    Error failure = reader_error(&error);
    zip_error_fini(&error);
    return fail(std::move(failure));
  }
  zip_error_fini(&error);
  return archive;
}

Result<ZipEntryInfo> entry_info(zip_t* archive, std::uint64_t index, bool stored_name_has_nul) {
  ZipEntryInfo info;
  // Strict decoding: the language-encoding flag alone decides between UTF-8 and code page 437.
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  if (name == nullptr) return fail(reader_error(zip_get_error(archive)));
  info.name = name;
  info.stored_name_has_nul = stored_name_has_nul;

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return fail(reader_error(zip_get_error(archive)));
  }
  if (system == ZIP_OPSYS_UNIX) {
    const std::uint32_t mode = attributes >> 16;
    const std::uint32_t type = mode & unix_file_type_mask;
    info.executable = (type == 0 || type == unix_regular_file) && (mode & unix_execute_bits) != 0;
  }
  return info;
}

Result<ZipEntryReader> open_entry(zip_t* archive, std::uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(reader_error(zip_get_error(archive)));
  // libzip may know further methods (bzip2, xz); packages use only these two.
  if ((stat.valid & ZIP_STAT_SIZE) == 0) return fail(reader_error_code(ZIP_ER_INCONS));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return fail(reader_error_code(ZIP_ER_COMPNOTSUPP));
  }
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return fail(reader_error(zip_get_error(archive)));
  return ZipEntryReader(file, stat.size);
}

}  // namespace vantorix::package_reading::zip_library
