/*
 * Serves an archive's bytes to libzip through a callback source, and reads an entry's attributes
 * or opens its data by index. libzip sends each request as a command to the static callback, which
 * hands it to the object's handle(); that answers from the derived class's size() and read() and
 * keeps the position between commands. A failed command leaves its cause in error_, which libzip
 * collects with a separate command.
 */
#include "package_reading/zip_library.hpp"

#include <algorithm>

namespace vantorix::package_reading::zip_library {
namespace {

constexpr std::uint32_t unix_file_type_mask = 0170000;
constexpr std::uint32_t unix_regular_file = 0100000;
constexpr std::uint32_t unix_execute_bits = 0111;

}  // namespace

zip_int64_t ArchiveSource::callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  return static_cast<ArchiveSource*>(self)->handle(data, length, command);
}

zip_int64_t ArchiveSource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_OPEN:
      offset_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // size() is asked anew because a derived view may shrink after opening, which can leave
      // offset_ past the end; 0 bytes are then wanted instead of end - offset_ wrapping around.
      // With size 100, offset 90 and length 64, 10 bytes are wanted.
      const std::uint64_t end = size();
      const std::uint64_t wanted = offset_ < end ? std::min<std::uint64_t>(length, end - offset_) : 0;
      const zip_int64_t got = read(static_cast<std::byte*>(data), wanted, offset_);
      if (got > 0) offset_ += static_cast<std::uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = size();
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE:
      // Nothing may touch the object after this command.
      delete this;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t offset = zip_source_seek_compute_offset(offset_, size(), data, length, &error_);
      if (offset < 0) return -1;
      offset_ = static_cast<std::uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(offset_);
    case ZIP_SOURCE_SUPPORTS:
      // Without the ACCEPT_EMPTY bit libzip would not ask, and would take an empty file for an
      // empty archive.
      return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is not an archive
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

Result<zip_t*> open_source(ArchiveSource* state) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&ArchiveSource::callback, state, &error);
  if (source == nullptr) {
    // No source exists to send ZIP_SOURCE_FREE, so the state is deleted directly.
    delete state;
    Error failure = reader_error(&error);
    zip_error_fini(&error);
    return fail(std::move(failure));
  }
  // From here on the source owns its state.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; freeing it also deletes `state` through
    // ZIP_SOURCE_FREE.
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
    // The upper 16 bits hold the Unix mode: 0x81ED0000 gives 0100755, a regular file with execute
    // bits, so true; a directory's 0040755 gives false.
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
  // Flags 0 ask for decompressed data, which is what stat.size, the reader's limit, counts.
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return fail(reader_error(zip_get_error(archive)));
  return ZipEntryReader(file, stat.size);
}

}  // namespace vantorix::package_reading::zip_library
