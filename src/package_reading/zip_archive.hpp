#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package_reading/zip_entry.hpp"
#include "platform/file.hpp"
#include "support/error.hpp"

struct zip;

namespace vantorix::package_reading {

struct ZipDiscard {
  void operator()(zip* archive) const;
};

// One entry of an archive, read through a libzip reader of its own that holds that entry's
// central record alone: what a thread needs to read entries beside other threads, at the
// cost of one entry whatever the archive's size. Made by ZipArchive::single_entry.
class ZipSingleEntry {
 public:
  const ZipEntryInfo& info() const { return info_; }
  // As ZipArchive::open_entry, with the same refusals and messages; the reader must not
  // outlive this object.
  Result<ZipEntryReader> open();

 private:
  friend class ZipEntryRecords;
  ZipSingleEntry(std::unique_ptr<zip, ZipDiscard> archive, ZipEntryInfo info)
      : archive_(std::move(archive)), info_(std::move(info)) {}
  std::unique_ptr<zip, ZipDiscard> archive_;
  ZipEntryInfo info_;
};

// What readers of single entries share: where each entry's central record lies, 8 bytes per
// entry, and the few facts of the archive they need. Kept from an archive whose own reader,
// with its far larger state for every entry, is closed (ZipArchive::keep_entry_records).
class ZipEntryRecords {
 public:
  std::uint64_t entry_count() const { return entry_count_; }
  // As ZipArchive::single_entry.
  Result<ZipSingleEntry> single_entry(platform::File& file, std::uint64_t index) const;

 private:
  friend class ZipArchive;
  std::uint64_t entry_count_ = 0;
  std::uint64_t file_size_ = 0;
  std::optional<std::uint64_t> first_nul_name_;
  std::vector<std::uint64_t> record_offsets_;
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

  std::uint64_t entry_count() const { return records_.entry_count_; }
  // The sum of the uncompressed sizes the archive declares for its entries: what extraction
  // is expected to write, not a checked fact.
  std::uint64_t declared_data_size() const;
  // The uncompressed size the archive declares for the entry `index`; 0 when it declares none.
  std::uint64_t declared_size(std::uint64_t index) const;
  Result<ZipEntryInfo> entry(std::uint64_t index) const;
  // Refuses encrypted entries (no password is ever supplied) and compression methods other
  // than stored and Deflate.
  Result<ZipEntryReader> open_entry(std::uint64_t index);

  // The entry `index` as this archive reads it (the same name, attributes, data and
  // failures), through a reader of its own over `file`, another handle on the same archive
  // file. Reads nothing of this archive's reader: threads may call it at once, each with a
  // file of its own, while this archive is in use. Memory: 8 bytes per entry of this archive,
  // held from its opening.
  Result<ZipSingleEntry> single_entry(platform::File& file, std::uint64_t index) const {
    return records_.single_entry(file, index);
  }
  // Closes this archive's reader and keeps what single_entry needs.
  ZipEntryRecords keep_entry_records() &&;

 private:
  ZipArchive(zip* archive, std::uint64_t entry_count, std::uint64_t file_size) : archive_(archive) {
    records_.entry_count_ = entry_count;
    records_.file_size_ = file_size;
  }

  std::unique_ptr<zip, ZipDiscard> archive_;
  ZipEntryRecords records_;
};

}  // namespace vantorix::package_reading
