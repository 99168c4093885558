#include "package_reading/zip_stored_names.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "package_reading/zip_layout.hpp"
#include "support/little_endian.hpp"
#include "support/sodium_ready.hpp"

namespace vantorix::package_reading {
namespace {

using namespace zip_layout;
constexpr std::size_t max_comment_size = 0xffff;

std::unexpected<Error> inconsistent() { return fail("Zip archive inconsistent"); }

Status read_exactly(platform::File& file, std::span<std::byte> buffer, std::uint64_t offset) {
  VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read_at(buffer, offset));
  if (got != buffer.size()) return inconsistent();
  return {};
}

struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The end record whose comment reaches exactly the end of the file (bytes after it make the
// archive inconsistent), and the ZIP64 end record if a locator precedes it.
Result<CentralDirectory> locate_central_directory(platform::File& file, std::uint64_t archive_size) {
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(archive_size, zip64_locator_size + end_record_size + max_comment_size);
  std::vector<std::byte> tail(static_cast<std::size_t>(tail_size));
  const std::uint64_t tail_offset = archive_size - tail_size;
  VTX_TRY(read_exactly(file, tail, tail_offset));

  for (std::size_t at = tail.size() >= end_record_size ? tail.size() - end_record_size + 1 : 0; at-- > 0;) {
    const std::byte* record = tail.data() + at;
    if (read_little_endian(record, 4) != end_record_signature) continue;
    if (at + end_record_size + read_little_endian(record + 20, 2) != tail.size()) continue;

    CentralDirectory directory{read_little_endian(record + 16, 4), read_little_endian(record + 12, 4)};
    if (at >= zip64_locator_size && read_little_endian(record - zip64_locator_size, 4) == zip64_locator_signature) {
      const std::uint64_t zip64_offset = read_little_endian(record - zip64_locator_size + 8, 8);
      std::array<std::byte, zip64_end_record_size> zip64{};
      VTX_TRY(read_exactly(file, zip64, zip64_offset));
      if (read_little_endian(zip64.data(), 4) != zip64_end_record_signature) return inconsistent();
      directory = {read_little_endian(zip64.data() + 48, 8), read_little_endian(zip64.data() + 40, 8)};
    }
    if (directory.offset > archive_size || directory.size > archive_size - directory.offset) return inconsistent();
    return directory;
  }
  return inconsistent();
}

// Sequential reads through one fixed buffer over a range of the archive.
class RangeReader {
 public:
  RangeReader(platform::File& file, std::uint64_t offset, std::uint64_t size)
      : file_(file), next_offset_(offset), end_(offset + size) {}

  // Copies the next `out.size()` bytes of the range, or fails when the range ends first.
  Status read(std::span<std::byte> out) {
    while (!out.empty()) {
      if (position_ == filled_) VTX_TRY(refill());
      const std::size_t count = std::min(out.size(), filled_ - position_);
      std::memcpy(out.data(), buffer_.data() + position_, count);
      position_ += count;
      out = out.subspan(count);
    }
    return {};
  }

  Status skip(std::uint64_t count) {
    while (count > 0) {
      if (position_ == filled_) VTX_TRY(refill());
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, filled_ - position_));
      position_ += step;
      count -= step;
    }
    return {};
  }

  bool at_end() const { return position_ == filled_ && next_offset_ == end_; }
  // Where in the file the next byte comes from.
  std::uint64_t offset() const { return next_offset_ - (filled_ - position_); }

 private:
  Status refill() {
    if (next_offset_ == end_) return inconsistent();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - next_offset_));
    VTX_TRY(read_exactly(file_, std::span(buffer_).first(want), next_offset_));
    next_offset_ += want;
    position_ = 0;
    filled_ = want;
    return {};
  }

  platform::File& file_;
  std::uint64_t next_offset_;
  std::uint64_t end_;
  std::array<std::byte, 65536> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// The stored name of the central record at `offset`, read again.
Result<std::string> stored_name_at(platform::File& file, std::uint64_t offset) {
  std::array<std::byte, central_record_size> record{};
  VTX_TRY(read_exactly(file, record, offset));
  std::string name(static_cast<std::size_t>(read_little_endian(record.data() + 28, 2)), '\0');
  VTX_TRY(read_exactly(file, std::as_writable_bytes(std::span(name)), offset + central_record_size));
  return name;
}

struct DigestedName {
  NameDigest digest;
  std::uint64_t record_offset;
};

// Sorted by digest, equal names lie in runs of equal digests; within a run the names are
// read again and compared, so a digest collision is never taken for a duplicate. Each name
// is compared with the ones before it in its run: a duplicate ends the scan at once, and
// runs of distinct names cannot be made longer than one without knowing the digest's key.
Result<bool> holds_duplicate(platform::File& file, std::vector<DigestedName>& names) {
  std::ranges::sort(names, {}, &DigestedName::digest);
  for (std::size_t run = 0; run < names.size();) {
    std::size_t end = run + 1;
    while (end < names.size() && names[end].digest == names[run].digest) ++end;
    for (std::size_t later = run + 1; later < end; ++later) {
      VTX_ASSIGN_OR_RETURN(const std::string name, stored_name_at(file, names[later].record_offset));
      for (std::size_t earlier = run; earlier < later; ++earlier) {
        VTX_ASSIGN_OR_RETURN(const std::string other, stored_name_at(file, names[earlier].record_offset));
        if (name == other) return true;
      }
    }
    run = end;
  }
  return false;
}

}  // namespace

Result<NameDigestFunction> keyed_name_digest() {
  VTX_TRY(ensure_sodium());
  std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> key{};
  randombytes_buf(key.data(), key.size());
  return [key](std::string_view name) {
    std::array<unsigned char, crypto_shorthash_siphashx24_BYTES> out{};
    crypto_shorthash_siphashx24(out.data(), reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                                key.data());
    NameDigest digest;
    std::memcpy(&digest.first, out.data(), sizeof digest.first);
    std::memcpy(&digest.second, out.data() + sizeof digest.first, sizeof digest.second);
    return digest;
  };
}

Result<StoredNames> scan_stored_names(platform::File& archive, std::uint64_t archive_size,
                                      std::uint64_t expected_entries) {
  VTX_ASSIGN_OR_RETURN(const NameDigestFunction digest, keyed_name_digest());
  return scan_stored_names(archive, archive_size, expected_entries, digest);
}

Result<StoredNames> scan_stored_names(platform::File& archive, std::uint64_t archive_size,
                                      std::uint64_t expected_entries, const NameDigestFunction& digest) {
  VTX_ASSIGN_OR_RETURN(const CentralDirectory directory, locate_central_directory(archive, archive_size));
  auto reader = std::make_unique<RangeReader>(archive, directory.offset, directory.size);
  StoredNames found;
  // Fixed-size digests instead of the names keep the memory per entry small; sorted rather
  // than hashed into a table, so that no choice of names makes the comparison slow. The
  // count is the reader's, which already holds every entry.
  std::vector<DigestedName> names;
  const std::uint64_t records_that_fit = directory.size / central_record_size;
  names.reserve(static_cast<std::size_t>(std::min(expected_entries, records_that_fit)));
  found.record_offsets.reserve(names.capacity());
  std::string name;
  for (std::uint64_t index = 0; !reader->at_end(); ++index) {
    const std::uint64_t record_offset = reader->offset();
    std::array<std::byte, central_record_size> record{};
    VTX_TRY(reader->read(record));
    if (read_little_endian(record.data(), 4) != central_record_signature) return inconsistent();
    name.resize(static_cast<std::size_t>(read_little_endian(record.data() + 28, 2)));
    VTX_TRY(reader->read(std::as_writable_bytes(std::span(name))));
    VTX_TRY(reader->skip(read_little_endian(record.data() + 30, 2) + read_little_endian(record.data() + 32, 2)));
    if (!found.first_with_nul.has_value() && name.find('\0') != std::string::npos) found.first_with_nul = index;
    names.push_back({digest(name), record_offset});
    found.record_offsets.push_back(record_offset);
  }
  if (names.size() != expected_entries) return inconsistent();
  VTX_ASSIGN_OR_RETURN(const bool duplicate, holds_duplicate(archive, names));
  if (duplicate) return fail("File already exists");
  return found;
}

}  // namespace vantorix::package_reading
