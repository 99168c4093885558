#include "package_reading/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "package_reading/zip_stored_names.hpp"

namespace vantorix::package_reading {
namespace {

constexpr std::uint32_t unix_file_type_mask = 0170000;
constexpr std::uint32_t unix_regular_file = 0100000;
constexpr std::uint32_t unix_execute_bits = 0111;

Error reader_error(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_CRC) return Error::message("Invalid checksum");
  return Error::message(zip_error_strerror(error));
}

Error reader_error_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error result = reader_error(&error);
  zip_error_fini(&error);
  return result;
}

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
  if (got < 0) return fail(reader_error(error));
  remaining_ -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(platform::File file, std::uint64_t size) {
  auto* source_state = new FileSource(std::move(file), size);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&FileSource::callback, source_state, &error);
  if (source == nullptr) {
    delete source_state;
    Error failure = reader_error(&error);
    zip_error_fini(&error);
    return fail(std::move(failure));
  }
  // From here on the source owns its state.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    Error failure = reader_error(&error);
    zip_error_fini(&error);
    return fail(std::move(failure));
  }
  zip_error_fini(&error);

  ZipArchive opened(archive, static_cast<std::uint64_t>(zip_get_num_entries(archive, 0)), std::nullopt);
  VTX_ASSIGN_OR_RETURN(const StoredNames names,
                       scan_stored_names(source_state->file(), source_state->size(), opened.entry_count_));
  opened.first_nul_name_ = names.first_with_nul;
  return opened;
}

Result<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const {
  ZipEntryInfo info;
  // Strict decoding: the language-encoding flag alone decides between UTF-8 and code page 437.
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_STRICT);
  if (name == nullptr) return fail(reader_error(zip_get_error(archive_.get())));
  info.name = name;
  info.stored_name_has_nul = first_nul_name_ == index;

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) {
    return fail(reader_error(zip_get_error(archive_.get())));
  }
  if (system == ZIP_OPSYS_UNIX) {
    const std::uint32_t mode = attributes >> 16;
    const std::uint32_t type = mode & unix_file_type_mask;
    info.executable = (type == 0 || type == unix_regular_file) && (mode & unix_execute_bits) != 0;
  }
  return info;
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
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) return fail(reader_error(zip_get_error(archive_.get())));
  // libzip may know further methods (bzip2, xz); packages use only these two.
  if ((stat.valid & ZIP_STAT_SIZE) == 0) return fail(reader_error_code(ZIP_ER_INCONS));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return fail(reader_error_code(ZIP_ER_COMPNOTSUPP));
  }
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (file == nullptr) return fail(reader_error(zip_get_error(archive_.get())));
  return ZipEntryReader(file, stat.size);
}

}  // namespace vantorix::package_reading
