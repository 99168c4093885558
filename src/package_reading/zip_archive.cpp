/*
 * Opens a ZIP file for libzip through a platform file and answers questions about its entries by
 * index. Opening hands libzip a FileSource, wraps the resulting handle, then scans the stored
 * names through the same file to fill the records that entry lookups and single-entry readers use.
 * Entry lookups, declared sizes and entry readers go through the libzip handle, so none may be
 * requested once keep_entry_records has closed it and moved the records out.
 */
#include "package_reading/zip_archive.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "package_reading/zip_library.hpp"
#include "package_reading/zip_stored_names.hpp"

namespace vantorix::package_reading {
namespace {

// Serves libzip's reads from a file opened through the platform layer. Small reads, such as
// the headers libzip reads entry by entry, are served from one read-ahead buffer.
class FileSource final : public zip_library::ArchiveSource {
 public:
  FileSource(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  platform::File& file() { return file_; }
  std::uint64_t size() const override { return size_; }

 private:
  zip_int64_t read(std::byte* out, zip_uint64_t wanted, std::uint64_t offset) override {
    std::uint64_t done = 0;
    while (done < wanted) {
      const std::uint64_t position = offset + done;
      if (position >= buffer_offset_ && position < buffer_offset_ + buffer_filled_) {
        const std::size_t start = static_cast<std::size_t>(position - buffer_offset_);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted - done, buffer_filled_ - start));
        std::memcpy(out + done, buffer_.data() + start, count);
        done += count;
        continue;
      }
      const std::uint64_t remaining = wanted - done;
      // A remainder of at least 65536 bytes skips the buffer: of 100000 wanted with 30000
      // buffered, 30000 are copied and 70000 are read straight into the output.
      const bool direct = remaining >= buffer_.size();
      const std::span<std::byte> target = direct ? std::span<std::byte>(out + done, static_cast<std::size_t>(remaining))
                                                 : std::span<std::byte>(buffer_);
      auto got = file_.read_at(target, position);
      if (!got.has_value()) {
        set_read_error(got.error().os_error());
        return -1;
      }
      // Ends the loop with a short count; without it, a read at the end of the file would repeat
      // forever.
      if (*got == 0) break;  // the file is shorter than it was
      if (direct) {
        done += *got;
      } else {
        // Nothing counts as done yet: the next pass finds the position inside the buffer and
        // copies from there.
        buffer_offset_ = position;
        buffer_filled_ = *got;
      }
    }
    return static_cast<zip_int64_t>(done);
  }

  platform::File file_;
  std::uint64_t size_;
  std::vector<std::byte> buffer_ = std::vector<std::byte>(65536);
  std::uint64_t buffer_offset_ = 0;
  std::size_t buffer_filled_ = 0;
};

}  // namespace

void ZipDiscard::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(platform::File file, std::uint64_t size) {
  auto* source_state = new FileSource(std::move(file), size);
  VTX_ASSIGN_OR_RETURN(zip_t* const archive, zip_library::open_source(source_state));
  // Wrapped before the scan, so that a failed scan still discards the libzip handle on return.
  ZipArchive opened(archive, static_cast<std::uint64_t>(zip_get_num_entries(archive, 0)), size);
  VTX_ASSIGN_OR_RETURN(StoredNames names,
                       scan_stored_names(source_state->file(), source_state->size(), opened.entry_count()));
  opened.records_.first_nul_name_ = names.first_with_nul;
  opened.records_.record_offsets_ = std::move(names.record_offsets);
  return opened;
}

ZipEntryRecords ZipArchive::keep_entry_records() && {
  archive_.reset();
  return std::move(records_);
}

Result<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const {
  // With no NUL name recorded, the empty optional equals no index.
  return zip_library::entry_info(archive_.get(), index, records_.first_nul_name_ == index);
}

std::uint64_t ZipArchive::declared_data_size() const {
  std::uint64_t total = 0;
  for (std::uint64_t index = 0; index < entry_count(); ++index) {
    // Adds no more than the room left, so the sum stops at the maximum instead of wrapping: 5
    // below it, a size of 9 adds 5.
    total += std::min(declared_size(index), std::numeric_limits<std::uint64_t>::max() - total);
  }
  return total;
}

std::uint64_t ZipArchive::declared_size(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return 0;
  return stat.size;
}

Result<ZipEntryReader> ZipArchive::open_entry(std::uint64_t index) {
  return zip_library::open_entry(archive_.get(), index);
}

}  // namespace vantorix::package_reading
