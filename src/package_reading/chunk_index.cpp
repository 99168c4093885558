#include "package_reading/chunk_index.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "package_reading/portable_entry_names.hpp"
#include "package_reading/safe_relative_path.hpp"
#include "support/hex.hpp"
#include "support/little_endian.hpp"
#include "support/text.hpp"
#include "support/windows_names.hpp"
#include "support/zstd_frame.hpp"

namespace vantorix::package_reading {
namespace {

constexpr std::uint8_t executable_flag = 1;
// The fewest bytes a file entry takes (a one-byte path, no chunks) and a chunk reference takes.
constexpr std::uint64_t smallest_file_entry = 2 + 1 + 1 + 8 + 4;
constexpr std::uint64_t chunk_entry = 32 + 4 + 4;

std::string at_byte(std::size_t offset) { return " at byte " + std::to_string(offset); }

// Reads the fields in order; every read names the byte where it started when it fails.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

  Result<std::span<const std::byte>> take(std::size_t size) {
    if (size > remaining()) return fail("chunk index ends inside the field" + at_byte(offset_));
    const std::span<const std::byte> field = bytes_.subspan(offset_, size);
    offset_ += size;
    return field;
  }

  template <class Integer>
  Result<Integer> integer() {
    VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> field, take(sizeof(Integer)));
    return static_cast<Integer>(read_little_endian(field.data(), sizeof(Integer)));
  }

  // A path: its 2-byte length, then its bytes.
  Result<std::string> path() {
    VTX_ASSIGN_OR_RETURN(const std::uint16_t size, integer<std::uint16_t>());
    VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> field, take(size));
    return std::string(reinterpret_cast<const char*>(field.data()), field.size());
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t offset_ = 0;
};

// A path as the updater would create it: UTF-8, already in the form the package entry rules
// give it, and naming on Windows exactly the file it says.
Status check_path(const std::string& path, std::size_t offset) {
  if (path.empty()) return fail("chunk index path is empty" + at_byte(offset));
  if (!is_valid_utf8(path)) return fail("chunk index path is not UTF-8" + at_byte(offset));
  if (safe_relative_path(path) != std::optional<std::string>(path)) {
    return fail("chunk index path is not a normal relative path: " + path);
  }
  for (const std::string_view component : split(path, '/')) {
    if (!is_valid_windows_component(component)) return fail("chunk index path is not valid on Windows: " + path);
  }
  return {};
}

bool lists_file(const std::vector<IndexedFile>& files, std::string_view path) {
  const auto found = std::ranges::lower_bound(files, path, {}, &IndexedFile::path);
  return found != files.end() && found->path == path;
}

// A file may not also be a directory of another path; files are sorted by path.
Status check_directories(const std::vector<IndexedFile>& files) {
  for (const IndexedFile& file : files) {
    for (std::size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1)) {
      const std::string_view directory = std::string_view(file.path).substr(0, slash);
      if (lists_file(files, directory)) {
        return fail("chunk index path is both a file and a directory: " + std::string(directory));
      }
    }
  }
  return {};
}

Status check_letter_case(const std::vector<IndexedFile>& files) {
  LetterCaseCollisions collisions("chunk index paths");
  for (std::size_t i = 0; i < files.size(); ++i) collisions.add(i, files[i].path);
  return std::move(collisions).check([&files](std::uint64_t entry) -> Result<std::string> { return files[entry].path; });
}

Result<IndexedChunk> read_chunk(FieldReader& reader, std::uint32_t largest, std::uint32_t compressed_bound) {
  const std::size_t offset = reader.offset();
  IndexedChunk chunk;
  VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> digest, reader.take(chunk.sha256.size()));
  std::memcpy(chunk.sha256.data(), digest.data(), digest.size());
  VTX_ASSIGN_OR_RETURN(chunk.size, reader.integer<std::uint32_t>());
  VTX_ASSIGN_OR_RETURN(chunk.compressed_size, reader.integer<std::uint32_t>());
  if (chunk.size < 1 || chunk.size > largest) {
    return fail("chunk index chunk" + at_byte(offset) + " has " + std::to_string(chunk.size) +
                " bytes, outside 1 to " + std::to_string(largest));
  }
  if (chunk.compressed_size < 1 || chunk.compressed_size > compressed_bound) {
    return fail("chunk index chunk" + at_byte(offset) + " has " + std::to_string(chunk.compressed_size) +
                " compressed bytes, outside 1 to " + std::to_string(compressed_bound));
  }
  return chunk;
}

struct Header {
  std::uint32_t largest_chunk_size = 0;
  std::string tree_sha256;
  std::uint64_t file_count = 0;
  std::uint64_t chunk_count = 0;
  std::string executable;
};

Result<Header> read_header(FieldReader& reader) {
  VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> magic, reader.take(chunk_index_magic.size()));
  if (std::memcmp(magic.data(), chunk_index_magic.data(), magic.size()) != 0) {
    return fail("chunk index does not begin with " + std::string(chunk_index_magic));
  }
  VTX_ASSIGN_OR_RETURN(const std::uint32_t version, reader.integer<std::uint32_t>());
  if (version != chunk_index_version) return fail("chunk index version " + std::to_string(version) + " is not supported");
  Header header;
  VTX_ASSIGN_OR_RETURN(header.largest_chunk_size, reader.integer<std::uint32_t>());
  if (header.largest_chunk_size < 1 || header.largest_chunk_size > max_chunk_size) {
    return fail("chunk index largest chunk size " + std::to_string(header.largest_chunk_size) + " is outside 1 to " +
                std::to_string(max_chunk_size));
  }
  VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> digest, reader.take(32));
  header.tree_sha256 = hex_lower(digest);
  VTX_ASSIGN_OR_RETURN(header.file_count, reader.integer<std::uint64_t>());
  VTX_ASSIGN_OR_RETURN(header.chunk_count, reader.integer<std::uint64_t>());
  VTX_ASSIGN_OR_RETURN(header.executable, reader.path());
  // Counts are believed only as far as the bytes left could hold them, before any allocation.
  const std::uint64_t left = reader.remaining();
  if (header.file_count > left / smallest_file_entry || header.chunk_count > left / chunk_entry ||
      header.file_count * smallest_file_entry + header.chunk_count * chunk_entry > left) {
    return fail("chunk index counts " + std::to_string(header.file_count) + " files and " +
                std::to_string(header.chunk_count) + " chunks, more than its " + std::to_string(left) +
                " bytes after the header can hold");
  }
  return header;
}

Result<IndexedFile> read_file_entry(FieldReader& reader, ChunkIndex& index, std::uint64_t chunks_left,
                                    std::uint32_t compressed_bound) {
  const std::size_t offset = reader.offset();
  IndexedFile file;
  VTX_ASSIGN_OR_RETURN(file.path, reader.path());
  VTX_TRY(check_path(file.path, offset));
  if (!index.files.empty()) {
    const std::string& previous = index.files.back().path;
    if (previous == file.path) return fail("chunk index lists a path twice: " + file.path);
    if (previous > file.path) return fail("chunk index paths are out of order: " + previous + " before " + file.path);
  }
  VTX_ASSIGN_OR_RETURN(const std::uint8_t flags, reader.integer<std::uint8_t>());
  if ((flags & ~executable_flag) != 0) return fail("chunk index flags of " + file.path + " have unknown bits set");
  file.executable = (flags & executable_flag) != 0;
  VTX_ASSIGN_OR_RETURN(file.size, reader.integer<std::uint64_t>());
  VTX_ASSIGN_OR_RETURN(file.chunk_count, reader.integer<std::uint32_t>());
  if (file.chunk_count > chunks_left) return fail("chunk index lists more chunks than its header counts, at " + file.path);
  file.first_chunk = index.chunks.size();
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < file.chunk_count; ++i) {
    VTX_ASSIGN_OR_RETURN(IndexedChunk chunk, read_chunk(reader, index.largest_chunk_size, compressed_bound));
    total += chunk.size;
    index.chunks.push_back(chunk);
  }
  if (total != file.size) {
    return fail("chunk index chunks of " + file.path + " add up to " + std::to_string(total) + " bytes, not its " +
                std::to_string(file.size));
  }
  return file;
}

void put_integer(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_path(std::string& out, const std::string& path) {
  put_integer(out, path.size(), 2);
  out += path;
}

}  // namespace

std::uint32_t max_compressed_chunk_size(std::uint32_t largest_chunk_size) {
  return static_cast<std::uint32_t>(zstd_frame_bound(largest_chunk_size));
}

Result<ChunkIndex> read_chunk_index(std::span<const std::byte> bytes) {
  if (bytes.size() > max_chunk_index_size) {
    return fail("chunk index is larger than " + std::to_string(max_chunk_index_size) + " bytes");
  }
  FieldReader reader(bytes);
  VTX_ASSIGN_OR_RETURN(Header header, read_header(reader));
  ChunkIndex index;
  index.largest_chunk_size = header.largest_chunk_size;
  index.tree_sha256 = std::move(header.tree_sha256);
  index.executable = std::move(header.executable);
  index.files.reserve(header.file_count);
  index.chunks.reserve(header.chunk_count);
  const std::uint32_t compressed_bound = max_compressed_chunk_size(index.largest_chunk_size);
  for (std::uint64_t i = 0; i < header.file_count; ++i) {
    VTX_ASSIGN_OR_RETURN(IndexedFile file,
                         read_file_entry(reader, index, header.chunk_count - index.chunks.size(), compressed_bound));
    index.files.push_back(std::move(file));
  }
  if (index.chunks.size() != header.chunk_count) return fail("chunk index lists fewer chunks than its header counts");
  if (reader.remaining() != 0) {
    return fail("chunk index has " + std::to_string(reader.remaining()) + " bytes after its last file" +
                at_byte(reader.offset()));
  }
  VTX_TRY(check_directories(index.files));
  VTX_TRY(check_letter_case(index.files));
  if (!lists_file(index.files, index.executable)) {
    return fail("chunk index game executable is not one of its files: " + index.executable);
  }
  return index;
}

std::string write_chunk_index(const ChunkIndex& index) {
  std::string out(chunk_index_magic);
  put_integer(out, chunk_index_version, 4);
  put_integer(out, index.largest_chunk_size, 4);
  // Always 32 bytes, so that a digest not yet known (empty) keeps the layout.
  std::vector<unsigned char> tree_digest = decode_hex(index.tree_sha256).value_or(std::vector<unsigned char>());
  tree_digest.resize(32);
  out.append(reinterpret_cast<const char*>(tree_digest.data()), tree_digest.size());
  put_integer(out, index.files.size(), 8);
  put_integer(out, index.chunks.size(), 8);
  put_path(out, index.executable);
  for (const IndexedFile& file : index.files) {
    put_path(out, file.path);
    put_integer(out, file.executable ? executable_flag : 0, 1);
    put_integer(out, file.size, 8);
    put_integer(out, file.chunk_count, 4);
    for (std::uint64_t i = file.first_chunk; i < file.first_chunk + file.chunk_count; ++i) {
      const IndexedChunk& chunk = index.chunks[i];
      out.append(reinterpret_cast<const char*>(chunk.sha256.data()), chunk.sha256.size());
      put_integer(out, chunk.size, 4);
      put_integer(out, chunk.compressed_size, 4);
    }
  }
  return out;
}

}  // namespace vantorix::package_reading
