#pragma once

// What the archive and its single-entry readers share of their use of libzip.

#include <zip.h>

#include <cstddef>
#include <cstdint>

#include "package_reading/zip_entry.hpp"
#include "package_reading/zip_errors.hpp"
#include "support/error.hpp"

namespace vantorix::package_reading::zip_library {

// The bytes of an archive as libzip reads them through a source: seeks and reads within
// size() bytes, served by read(). Owned by libzip's source once the archive is open.
class ArchiveSource {
 public:
  ArchiveSource() { zip_error_init(&error_); }
  virtual ~ArchiveSource() { zip_error_fini(&error_); }
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

 protected:
  virtual std::uint64_t size() const = 0;
  // Fills `length` bytes from `offset`, below size(), unless the data ends first: the count
  // read, or -1 after set_read_error.
  virtual zip_int64_t read(std::byte* out, zip_uint64_t length, std::uint64_t offset) = 0;
  void set_read_error(int os_error) { zip_error_set(&error_, ZIP_ER_READ, os_error); }

 private:
  friend Result<zip_t*> open_source(ArchiveSource* source);
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);

  std::uint64_t offset_ = 0;
  zip_error_t error_;
};

// Opens an archive read-only from `source`, which is libzip's from then on, and deleted
// when no archive could be opened.
Result<zip_t*> open_source(ArchiveSource* source);

// Name and attributes of the entry `index`.
Result<ZipEntryInfo> entry_info(zip_t* archive, std::uint64_t index, bool stored_name_has_nul);

// The entry's data, refusing encrypted entries and methods other than stored and Deflate.
Result<ZipEntryReader> open_entry(zip_t* archive, std::uint64_t index);

}  // namespace vantorix::package_reading::zip_library
