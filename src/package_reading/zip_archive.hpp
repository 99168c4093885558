#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file.hpp"
#include "support/error.hpp"

struct zip;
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

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file* file) const;
  };
  ZipEntryReader(zip_file* file, std::uint64_t declared_size) : file_(file), remaining_(declared_size) {}
  std::unique_ptr<zip_file, Close> file_;
  std::uint64_t remaining_;
};

// A ZIP archive read through libzip, from a file opened through the platform layer. Opening
// also refuses what libzip lets pass: bytes after the end record and two entries of the same
// stored name. Failures carry the reader's message and no phrase.
class ZipArchive {
 public:
  // `size` is the file's size in bytes.
  static Result<ZipArchive> open(platform::File file, std::uint64_t size);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  std::uint64_t entry_count() const { return entry_count_; }
  // The sum of the uncompressed sizes the archive declares for its entries: what extraction
  // is expected to write, not a checked fact.
  std::uint64_t declared_data_size() const;
  Result<ZipEntryInfo> entry(std::uint64_t index) const;
  // Refuses encrypted entries (no password is ever supplied) and compression methods other
  // than stored and Deflate.
  Result<ZipEntryReader> open_entry(std::uint64_t index);

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  ZipArchive(zip* archive, std::uint64_t entry_count, std::optional<std::uint64_t> first_nul_name)
      : archive_(archive), entry_count_(entry_count), first_nul_name_(first_nul_name) {}

  std::unique_ptr<zip, Discard> archive_;
  std::uint64_t entry_count_ = 0;
  std::optional<std::uint64_t> first_nul_name_;
};

}  // namespace vantorix::package_reading
