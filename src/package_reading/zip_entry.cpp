#include "package_reading/zip_entry.hpp"

#include <zip.h>

#include "package_reading/zip_errors.hpp"

namespace vantorix::package_reading {

void ZipEntryReader::Close::operator()(zip_file* file) const { zip_fclose(file); }

ZipEntryReader::~ZipEntryReader() = default;

Result<std::size_t> ZipEntryReader::read(std::span<std::byte> buffer) {
  // Once the declared size is delivered, one more byte is asked for: the reader must be at
  // the end of the data, and reaching it is what makes libzip compare the CRC-32.
  std::byte probe{};
  const std::span<std::byte> target =
      remaining_ == 0 ? std::span(&probe, 1)
                      : buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_)));
  const zip_int64_t got = zip_fread(file_.get(), target.data(), target.size());
  zip_error_t* error = zip_file_get_error(file_.get());
  // libzip itself notices some short entries at their end and calls them inconsistent.
  const bool short_data = remaining_ > 0 && (got == 0 || (got < 0 && zip_error_code_zip(error) == ZIP_ER_INCONS));
  if (short_data || (remaining_ == 0 && got > 0)) return fail("ZIP entry data does not match its declared size");
  if (got < 0) return fail(zip_library::reader_error(error));
  remaining_ -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

}  // namespace vantorix::package_reading
