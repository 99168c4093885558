/*
 * Collects entry descriptions in memory and turns them into a ZIP file in two passes. `write`
 * hands every entry to libzip, which produces the archive when it is closed; `patch` then reads
 * the finished file back, walks its central directory beside the entry list, and overwrites header
 * fields and names in place. No patch changes a length, so all offsets that libzip wrote stay
 * right. The modifiers only record wishes on the last entry, and nothing touches the disk before
 * `write`, which is const and can be repeated.
 */
#include "harness/zip_builder.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/paths.hpp"

namespace vantorix::testing {
namespace {

constexpr std::uint32_t unix_regular_file = 0100000;
constexpr std::uint32_t unix_directory = 040000;
constexpr std::uint32_t unix_link = 0120000;
constexpr std::uint16_t flag_encrypted = 1u << 0;
constexpr std::uint16_t flag_utf8 = 1u << 11;

[[noreturn]] void throw_zip_error(const std::string& what, zip_error_t* error) {
  throw std::runtime_error("ZipBuilder: " + what + ": " + zip_error_strerror(error));
}

// A libzip source of `size` zero bytes.
struct ZeroSource {
  std::uint64_t size;
  std::uint64_t offset = 0;
  zip_error_t error{};

  // libzip drives the source through these commands, with the ZeroSource as `state`. No seek
  // command is offered, so the data can only be read from the start, and each open rewinds it.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<ZeroSource*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->offset = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // Capped at what is left, so the end shows as a read of 0: a size of 10 read through an
        // 8-byte buffer gives 8, 2, then 0.
        const std::uint64_t count = std::min<std::uint64_t>(length, self->size - self->offset);
        std::memset(data, 0, static_cast<std::size_t>(count));
        self->offset += count;
        return static_cast<zip_int64_t>(count);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size;
        // libzip uses only the stat members whose bit is set in `valid`.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE:
        // The object comes from `new` in `write` and belongs to the libzip source, which sends
        // this command last.
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

std::uint32_t read_le(const std::string& bytes, std::size_t at, int size) {
  // Offsets come from the archive itself, so a damaged or unexpected layout throws here instead of
  // reading past the string.
  if (at + static_cast<std::size_t>(size) > bytes.size()) throw std::runtime_error("ZipBuilder: archive too short");
  std::uint32_t value = 0;
  for (int i = size; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Has no bounds check of its own: `patch_field` reads the same position through `read_le` first,
// and that read throws when it lies outside.
void write_le(std::string& bytes, std::size_t at, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ZipBuilder& ZipBuilder::file(std::string name, std::string content, std::uint32_t mode) {
  entries_.push_back({.name = std::move(name), .content = std::move(content), .unix_mode = unix_regular_file | mode});
  return *this;
}

ZipBuilder& ZipBuilder::zeros(std::string name, std::uint64_t size) {
  // A size of 0 makes an ordinary empty file, because `write` takes the zero source only for a
  // positive count.
  entries_.push_back({.name = std::move(name), .zero_bytes = size, .unix_mode = unix_regular_file | 0644});
  return *this;
}

ZipBuilder& ZipBuilder::directory(std::string name, std::uint32_t mode) {
  entries_.push_back({.name = std::move(name), .unix_mode = unix_directory | mode, .stored = true});
  return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
  entries_.push_back({.name = std::move(name), .content = std::move(target), .unix_mode = unix_link | 0777});
  return *this;
}

ZipBuilder::Entry& ZipBuilder::last() {
  if (entries_.empty()) throw std::logic_error("ZipBuilder: a modifier needs an entry before it");
  return entries_.back();
}

ZipBuilder& ZipBuilder::stored_name(std::string bytes) {
  // The bytes are laid over the written name in both headers, so another length would run into the
  // following data or leave part of the old name.
  if (bytes.size() != last().name.size()) throw std::logic_error("ZipBuilder: stored name of another length");
  last().stored_name = std::move(bytes);
  return *this;
}
ZipBuilder& ZipBuilder::stored() {
  last().stored = true;
  return *this;
}
ZipBuilder& ZipBuilder::utf8_flag() {
  last().utf8_flag = true;
  return *this;
}
ZipBuilder& ZipBuilder::corrupt_crc() {
  last().corrupt_crc = true;
  return *this;
}
ZipBuilder& ZipBuilder::encrypted_flag() {
  last().encrypted_flag = true;
  return *this;
}
ZipBuilder& ZipBuilder::compression_method(std::uint16_t method) {
  last().compression_method = method;
  return *this;
}
ZipBuilder& ZipBuilder::local_extra_field(std::uint16_t size) {
  last().local_extra_size = size;
  return *this;
}
ZipBuilder& ZipBuilder::declared_size(std::uint32_t size) {
  last().declared_size = size;
  return *this;
}

void ZipBuilder::write(const std::filesystem::path& path) const {
  if (entries_.empty()) {
    // libzip removes an archive without entries instead of writing one: the end record alone.
    const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << end_record;
    return;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_file_create(platform::path_to_utf8(path).c_str(), 0, -1, &error);
  if (target == nullptr) throw_zip_error("create " + path.string(), &error);
  zip_t* archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // libzip takes over the source only when the open succeeds; until then it is ours to free.
    zip_source_free(target);
    throw_zip_error("open " + path.string(), &error);
  }

  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      // The text belongs to the archive's error, so it is copied before the discard frees it.
      // Discarding drops the archive without writing it.
      const std::string message = zip_error_strerror(zip_get_error(archive));
      zip_discard(archive);
      throw std::runtime_error("ZipBuilder: " + what + ": " + message);
    }
  };

  for (const Entry& entry : entries_) {
    // libzip takes names as C strings; a NUL is patched in afterwards.
    std::string written_name = entry.name;
    // One byte replaces one byte, so the name keeps its length and `patch` can put the NUL back:
    // "a\0b" is written as "a_b".
    std::replace(written_name.begin(), written_name.end(), '\0', '_');

    zip_source_t* data = nullptr;
    if (entry.zero_bytes > 0) {
      data = zip_source_function(archive, &ZeroSource::callback, new ZeroSource{.size = entry.zero_bytes});
    } else {
      // The last argument 0 leaves the buffer with the entry. libzip reads it only in `zip_close`,
      // so the content must stay unchanged until then.
      data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    }
    check(data != nullptr, "source for " + written_name);
    // Without the overwrite flag libzip refuses a name it already has. An archive with the same
    // name twice therefore needs `stored_name`.
    const zip_int64_t index = zip_file_add(archive, written_name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) zip_source_free(data);
    check(index >= 0, "add " + written_name);
    const auto at = static_cast<zip_uint64_t>(index);
    check(zip_set_file_compression(archive, at, entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0,
          "compression of " + written_name);
    // The Unix mode sits in the upper 16 bits of the external attributes, file type included:
    // 0100644 is stored as 0100644 << 16.
    check(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, entry.unix_mode << 16) == 0,
          "attributes of " + written_name);
    if (entry.local_extra_size > 0) {
      // An id no standard field has, so that no reader interprets it.
      constexpr zip_uint16_t unassigned_id = 0x7676;
      const std::string field(entry.local_extra_size, 'e');
      check(zip_file_extra_field_set(archive, at, unassigned_id, ZIP_EXTRA_FIELD_NEW,
                                     reinterpret_cast<const zip_uint8_t*>(field.data()), entry.local_extra_size,
                                     ZIP_FL_LOCAL) == 0,
            "local extra field of " + written_name);
    }
  }
  // Compression and writing happen here, so errors in the entry data surface now, and the patches
  // can only follow.
  check(zip_close(archive) == 0, "close " + path.string());
  patch(path);
}

void ZipBuilder::patch(const std::filesystem::path& path) const {
  std::string bytes = read_bytes(path);
  // libzip writes no archive comment, so the end record is the last 22 bytes.
  if (bytes.size() < 22 || read_le(bytes, bytes.size() - 22, 4) != 0x06054b50) {
    throw std::runtime_error("ZipBuilder: no end record");
  }
  // Byte 16 of the end record holds the offset of the first central record.
  std::size_t central = read_le(bytes, bytes.size() - 22 + 16, 4);
  for (const Entry& entry : entries_) {
    if (read_le(bytes, central, 4) != 0x02014b50) throw std::runtime_error("ZipBuilder: bad central record");
    const std::size_t local = read_le(bytes, central + 42, 4);
    // A central record is 46 fixed bytes plus name, extra field and comment, whose lengths stand
    // at 28, 30 and 32. A 10-byte name with neither of the others gives 56.
    const std::size_t central_record_size =
        46 + read_le(bytes, central + 28, 2) + read_le(bytes, central + 30, 2) + read_le(bytes, central + 32, 2);

    // The same field in the central record and in the local header.
    auto patch_field = [&](std::size_t central_at, std::size_t local_at, int size, auto change) {
      write_le(bytes, central + central_at, size, change(read_le(bytes, central + central_at, size)));
      write_le(bytes, local + local_at, size, change(read_le(bytes, local + local_at, size)));
    };
    // libzip sets the flag on any name that is valid UTF-8; here only `utf8_flag()` does.
    patch_field(8, 6, 2, [&](std::uint32_t flags) {
      return entry.utf8_flag ? flags | flag_utf8 : flags & ~std::uint32_t{flag_utf8};
    });
    if (entry.encrypted_flag) patch_field(8, 6, 2, [](std::uint32_t flags) { return flags | flag_encrypted; });
    if (entry.compression_method >= 0) {
      patch_field(10, 8, 2, [&](std::uint32_t) { return static_cast<std::uint32_t>(entry.compression_method); });
    }
    // Inverting every bit gives a value that differs from the right one whatever the data is.
    if (entry.corrupt_crc) patch_field(16, 14, 4, [](std::uint32_t crc) { return crc ^ 0xffffffffu; });
    // Optional rather than a marker value, since 0 is a size that a test may want to declare.
    if (entry.declared_size.has_value()) patch_field(24, 22, 4, [&](std::uint32_t) { return *entry.declared_size; });
    // libzip wrote the name with any NUL as "_"; the intended bytes go in its place.
    const std::string& name = entry.stored_name.empty() ? entry.name : entry.stored_name;
    // The name follows the fixed part of each header: 46 bytes in the central record, 30 in the
    // local one.
    name.copy(bytes.data() + central + 46, name.size());
    name.copy(bytes.data() + local + 30, name.size());
    // Entries and records are paired by position alone, which relies on the central directory
    // keeping the order in which the entries were added.
    central += central_record_size;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vantorix::testing
