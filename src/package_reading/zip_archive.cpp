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
class FileSource {
 public:
  FileSource(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) { zip_error_init(&error_); }
  ~FileSource() { zip_error_fini(&error_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  platform::File& file() { return file_; }
  std::uint64_t size() const { return size_; }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileSource*>(self)->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        offset_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<std::byte*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (stat == nullptr) return -1;
        zip_stat_init(stat);
        stat->size = size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t offset = zip_source_seek_compute_offset(offset_, size_, data, length, &error_);
        if (offset < 0) return -1;
        offset_ = static_cast<std::uint64_t>(offset);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(offset_);
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is not an archive
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Fills `length` bytes unless the file ends first.
  zip_int64_t read(std::byte* out, zip_uint64_t length) {
    const std::uint64_t wanted = offset_ < size_ ? std::min<std::uint64_t>(length, size_ - offset_) : 0;
    std::uint64_t done = 0;
    while (done < wanted) {
      const std::uint64_t position = offset_ + done;
      if (position >= buffer_offset_ && position < buffer_offset_ + buffer_filled_) {
        const std::size_t start = static_cast<std::size_t>(position - buffer_offset_);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted - done, buffer_filled_ - start));
        std::memcpy(out + done, buffer_.data() + start, count);
        done += count;
        continue;
      }
      const std::uint64_t remaining = wanted - done;
      const bool direct = remaining >= buffer_.size();
      const std::span<std::byte> target = direct ? std::span<std::byte>(out + done, static_cast<std::size_t>(remaining))
                                                 : std::span<std::byte>(buffer_);
      auto got = file_.read_at(target, position);
      if (!got.has_value()) {
        zip_error_set(&error_, ZIP_ER_READ, got.error().os_error());
        return -1;
      }
      if (*got == 0) break;  // the file is shorter than it was
      if (direct) {
        done += *got;
      } else {
        buffer_offset_ = position;
        buffer_filled_ = *got;
      }
    }
    offset_ += done;
    return static_cast<zip_int64_t>(done);
  }

  platform::File file_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  zip_error_t error_;
  std::vector<std::byte> buffer_ = std::vector<std::byte>(65536);
  std::uint64_t buffer_offset_ = 0;
  std::size_t buffer_filled_ = 0;
};

}  // namespace

void ZipDiscard::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(platform::File file, std::uint64_t size) {
  auto* source_state = new FileSource(std::move(file), size);
  VTX_ASSIGN_OR_RETURN(zip_t* const archive,
                       zip_library::open_source(&FileSource::callback, source_state,
                                                [](void* state) { delete static_cast<FileSource*>(state); }));
  // From here on the source owns its state.
  ZipArchive opened(archive, static_cast<std::uint64_t>(zip_get_num_entries(archive, 0)), size);
  VTX_ASSIGN_OR_RETURN(StoredNames names,
                       scan_stored_names(source_state->file(), source_state->size(), opened.entry_count_));
  opened.first_nul_name_ = names.first_with_nul;
  opened.record_offsets_ = std::move(names.record_offsets);
  return opened;
}

Result<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const {
  return zip_library::entry_info(archive_.get(), index, first_nul_name_ == index);
}

std::uint64_t ZipArchive::declared_data_size() const {
  std::uint64_t total = 0;
  for (std::uint64_t index = 0; index < entry_count_; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
      total += std::min<std::uint64_t>(stat.size, std::numeric_limits<std::uint64_t>::max() - total);
    }
  }
  return total;
}

Result<ZipEntryReader> ZipArchive::open_entry(std::uint64_t index) {
  return zip_library::open_entry(archive_.get(), index);
}

}  // namespace vantorix::package_reading
