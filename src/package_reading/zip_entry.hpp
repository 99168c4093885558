#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "support/error.hpp"

struct zip_file;

namespace vantorix::package_reading {

// What extraction needs to know of one archive entry.
struct ZipEntryInfo {
  // The name as the reader decodes it: UTF-8 when the entry's language-encoding flag is
  // set, else code page 437 converted to UTF-8. A stored NUL byte reads as a space here;
  // `stored_name_has_nul` tells.
  std::string name;
  bool stored_name_has_nul = false;
  // A regular file (or an entry without a file type) whose Unix mode has an execute bit.
  bool executable = false;
};

// The decompressed data of one entry, read in order and never more of it than the
// uncompressed size the central directory declares. Its CRC-32 is compared with the
// archive's value when the data is exhausted.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept = default;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept = default;
  ~ZipEntryReader();

  // Fills as much of the non-empty `buffer` as the entry has left; 0 at its end. Data that ends before the
  // declared size or runs past it fails with "ZIP entry data does not match its declared
  // size", a CRC-32 mismatch with "Invalid checksum", other failures with the reader's message.
  Result<std::size_t> read(std::span<std::byte> buffer);

  // Takes over an entry opened by libzip whose central directory declares `declared_size`.
  ZipEntryReader(zip_file* file, std::uint64_t declared_size) : file_(file), remaining_(declared_size) {}

 private:
  struct Close {
    void operator()(zip_file* file) const;
  };
  std::unique_ptr<zip_file, Close> file_;
  std::uint64_t remaining_;
};

}  // namespace vantorix::package_reading
