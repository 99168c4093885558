// ZipEntryRecords::single_entry: a libzip reader of one entry, over a view of the archive file
// that holds the entry's own central record and nothing of the others'.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "package_reading/zip_archive.hpp"
#include "package_reading/zip_layout.hpp"
#include "package_reading/zip_library.hpp"
#include "support/little_endian.hpp"

namespace vantorix::package_reading {
namespace {

using namespace zip_layout;

constexpr std::uint32_t field_in_zip64_extra = 0xffffffff;
constexpr std::uint16_t zip64_extra_id = 0x0001;

void put_little_endian(std::vector<std::byte>& out, std::uint64_t value, std::size_t count) {
  out.resize(out.size() + count);
  write_little_endian(out.data() + out.size() - count, value, count);
}

std::unexpected<Error> inconsistent() { return fail(zip_library::reader_error_code(ZIP_ER_INCONS)); }

// A central record with a name of this length or less is read in one call.
constexpr std::size_t record_read_size = central_record_size + 210;

// An entry whose local header and data together hold at most this many bytes is read from
// the file in one call, instead of the reader's call for its header and one per 8 KiB of its
// data: most entries of a package of many files are this small. Larger entries are read as
// the reader asks.
constexpr std::size_t small_entry_limit = std::size_t{64} << 10;
// Room for a local header's extra field that is larger than the central record's.
constexpr std::size_t local_extra_allowance = 64;
constexpr std::size_t local_header_size = 30;

struct RelocatedRecord {
  std::vector<std::byte> bytes;
  std::uint64_t local_header_offset = 0;
};

// The entry's central record as found at `offset` in a file of `file_size` bytes, with its
// local header offset, which it holds either in its own field or in its ZIP64 extra field as
// libzip reads them, set to 0.
Result<RelocatedRecord> relocated_central_record(platform::File& file, std::uint64_t offset, std::uint64_t file_size) {
  RelocatedRecord relocated;
  std::vector<std::byte>& record = relocated.bytes;
  const std::uint64_t available = offset < file_size ? file_size - offset : 0;
  record.resize(static_cast<std::size_t>(std::min<std::uint64_t>(record_read_size, available)));
  VTX_ASSIGN_OR_RETURN(std::size_t got, file.read_at(record, offset));
  if (got < central_record_size) return inconsistent();
  const std::size_t name_size = read_little_endian(record.data() + 28, 2);
  const std::size_t extra_size = read_little_endian(record.data() + 30, 2);
  const std::size_t comment_size = read_little_endian(record.data() + 32, 2);
  const std::size_t whole = central_record_size + name_size + extra_size + comment_size;
  if (whole > got) {
    record.resize(whole);
    const std::span<std::byte> rest = std::span(record).subspan(got);
    VTX_ASSIGN_OR_RETURN(const std::size_t more, file.read_at(rest, offset + got));
    if (more != rest.size()) return inconsistent();
  }
  record.resize(whole);

  relocated.local_header_offset = read_little_endian(record.data() + 42, 4);
  if (relocated.local_header_offset != field_in_zip64_extra) {
    write_little_endian(record.data() + 42, 0, 4);
    return relocated;
  }
  // The offset follows the sizes that the extra field also holds.
  const std::size_t value_at = (read_little_endian(record.data() + 24, 4) == field_in_zip64_extra ? 8 : 0) +
                               (read_little_endian(record.data() + 20, 4) == field_in_zip64_extra ? 8 : 0);
  std::byte* extra = record.data() + central_record_size + name_size;
  for (std::size_t at = 0; at + 4 <= extra_size;) {
    const std::size_t size = read_little_endian(extra + at + 2, 2);
    if (read_little_endian(extra + at, 2) == zip64_extra_id && value_at + 8 <= size && at + 4 + size <= extra_size) {
      relocated.local_header_offset = read_little_endian(extra + at + 4 + value_at, 8);
      write_little_endian(extra + at + 4 + value_at, 0, 8);
      return relocated;
    }
    at += 4 + size;
  }
  return inconsistent();
}

// ZIP64 end records of a directory at `directory_offset` of one record of `record_size` bytes.
void append_end_records(std::vector<std::byte>& out, std::uint64_t directory_offset, std::uint64_t record_size) {
  const std::uint64_t zip64_end_offset = directory_offset + record_size;
  put_little_endian(out, zip64_end_record_signature, 4);
  put_little_endian(out, zip64_end_record_size - 12, 8);
  put_little_endian(out, 45, 2);  // made by and needed: ZIP64
  put_little_endian(out, 45, 2);
  put_little_endian(out, 0, 4);  // this disk, the directory's disk
  put_little_endian(out, 0, 4);
  put_little_endian(out, 1, 8);  // entries on this disk, in all
  put_little_endian(out, 1, 8);
  put_little_endian(out, record_size, 8);
  put_little_endian(out, directory_offset, 8);
  put_little_endian(out, zip64_locator_signature, 4);
  put_little_endian(out, 0, 4);
  put_little_endian(out, zip64_end_offset, 8);
  put_little_endian(out, 1, 4);
  put_little_endian(out, end_record_signature, 4);
  put_little_endian(out, 0, 2);
  put_little_endian(out, 0, 2);
  put_little_endian(out, 0xffff, 2);
  put_little_endian(out, 0xffff, 2);
  put_little_endian(out, 0xffffffff, 4);
  put_little_endian(out, 0xffffffff, 4);
  put_little_endian(out, 0, 2);
}

// The bytes from the entry's local header on that hold its header and data, as its central
// record tells; 0 when they are more than small_entry_limit or the record does not say.
std::size_t small_entry_extent(const std::vector<std::byte>& record) {
  const std::uint64_t compressed_size = read_little_endian(record.data() + 20, 4);
  if (compressed_size == field_in_zip64_extra) return 0;
  const std::uint64_t extent = local_header_size + read_little_endian(record.data() + 28, 2) +
                               read_little_endian(record.data() + 30, 2) + local_extra_allowance + compressed_size;
  return extent <= small_entry_limit ? static_cast<std::size_t>(extent) : 0;
}

// The archive file from the entry's local header on, followed by a directory of that one
// entry. While libzip opens the view, the file's part reads as zeros, so that no byte of the
// package can pose as a directory; afterwards it reads as the file and the directory is gone,
// so the entry's data reads exactly as through the archive's own reader, to the file's end.
// A small entry's bytes are read ahead in one call at the reader's first read of the file.
class SingleEntryView final : public zip_library::ArchiveSource {
 public:
  SingleEntryView(platform::File& file, std::uint64_t start, std::uint64_t file_size, std::vector<std::byte> directory,
                  std::size_t small_extent)
      : file_(file),
        start_(start),
        file_part_(file_size - start),
        directory_(std::move(directory)),
        read_ahead_size_(small_extent) {}

  void opened() { opening_ = false; }

 private:
  std::uint64_t size() const override { return file_part_ + (opening_ ? directory_.size() : 0); }

  zip_int64_t read(std::byte* out, zip_uint64_t wanted, std::uint64_t offset) override {
    std::uint64_t done = 0;
    while (done < wanted) {
      const std::uint64_t position = offset + done;
      const std::uint64_t count = wanted - done;
      if (position >= file_part_) {
        const auto from = static_cast<std::size_t>(position - file_part_);
        std::memcpy(out + done, directory_.data() + from, static_cast<std::size_t>(count));
        done += count;
        continue;
      }
      const auto in_file = static_cast<std::size_t>(std::min<std::uint64_t>(count, file_part_ - position));
      if (opening_) {
        std::memset(out + done, 0, in_file);
        done += in_file;
        continue;
      }
      auto got = read_file_part(std::span(out + done, in_file), position);
      if (!got.has_value()) {
        set_read_error(got.error().os_error());
        return -1;
      }
      if (*got == 0) break;  // the file is shorter than it was
      done += *got;
    }
    return static_cast<zip_int64_t>(done);
  }

  // The file's bytes at `position` of the file part, from what was read ahead where it holds them.
  Result<std::size_t> read_file_part(std::span<std::byte> out, std::uint64_t position) {
    if (read_ahead_size_ != 0) {
      ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(read_ahead_size_, file_part_ - position)));
      read_ahead_size_ = 0;  // once
      Result<std::size_t> got = file_.read_at(ahead_, start_ + position);
      if (!got.has_value()) {
        ahead_.clear();
        return got;
      }
      ahead_.resize(*got);
      ahead_at_ = position;
    }
    if (position >= ahead_at_ && position - ahead_at_ < ahead_.size()) {
      const auto from = static_cast<std::size_t>(position - ahead_at_);
      const std::size_t count = std::min(out.size(), ahead_.size() - from);
      std::memcpy(out.data(), ahead_.data() + from, count);
      return count;
    }
    return file_.read_at(out, start_ + position);
  }

  platform::File& file_;
  std::uint64_t start_;
  std::uint64_t file_part_;
  std::vector<std::byte> directory_;
  bool opening_ = true;
  std::size_t read_ahead_size_;  // what is still to be read ahead
  std::vector<std::byte> ahead_;  // the bytes read ahead, from ahead_at_
  std::uint64_t ahead_at_ = 0;
};

}  // namespace

Result<ZipSingleEntry> ZipEntryRecords::single_entry(platform::File& file, std::uint64_t index) const {
  if (index >= record_offsets_.size()) return fail(zip_library::reader_error_code(ZIP_ER_INVAL));
  VTX_ASSIGN_OR_RETURN(RelocatedRecord record, relocated_central_record(file, record_offsets_[index], file_size_));
  if (record.local_header_offset > file_size_) return inconsistent();
  std::vector<std::byte>& directory = record.bytes;
  const std::size_t small_extent = small_entry_extent(directory);
  const std::uint64_t file_part = file_size_ - record.local_header_offset;
  append_end_records(directory, file_part, directory.size());

  auto* view = new SingleEntryView(file, record.local_header_offset, file_size_, std::move(directory), small_extent);
  VTX_ASSIGN_OR_RETURN(zip_t* const opened, zip_library::open_source(view));
  std::unique_ptr<zip, ZipDiscard> archive(opened);
  view->opened();
  if (zip_get_num_entries(archive.get(), 0) != 1) return inconsistent();
  VTX_ASSIGN_OR_RETURN(ZipEntryInfo info, zip_library::entry_info(archive.get(), 0, first_nul_name_ == index));
  return ZipSingleEntry(std::move(archive), std::move(info));
}

Result<ZipEntryReader> ZipSingleEntry::open() { return zip_library::open_entry(archive_.get(), 0); }

}  // namespace vantorix::package_reading
