#include "version_resource.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "support/little_endian.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t version_resource_type = 16;
constexpr std::uint32_t pe32_plus_magic = 0x20b;
constexpr std::uint32_t fixed_file_info_signature = 0xfeef04bd;
// A version resource is a few hundred bytes; anything near this is not one.
constexpr std::uint32_t largest_version_resource = 64 * 1024;

std::unexpected<Error> malformed() { return fail("version resource is malformed"); }

std::uint32_t field(std::string_view bytes, std::size_t offset, std::size_t width) {
  return static_cast<std::uint32_t>(read_little_endian(std::as_bytes(std::span(bytes)).data() + offset, width));
}

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// The image's file, read at the offsets its headers give; a read past its end is malformed.
class Image {
 public:
  explicit Image(platform::File file) : file_(std::move(file)) {}

  Result<std::string> read(std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    VTX_ASSIGN_OR_RETURN(const std::size_t count,
                         file_.read_at(std::as_writable_bytes(std::span(bytes.data(), bytes.size())), offset));
    if (count != size) return malformed();
    return bytes;
  }

  // The bytes at relative virtual address `rva`, which must lie in one section's file data.
  Result<std::string> read_rva(std::uint32_t rva, std::size_t size) {
    for (const Section& section : sections) {
      if (rva < section.virtual_address) continue;
      const std::uint64_t into = rva - section.virtual_address;
      if (into + size > section.raw_size) continue;
      return read(section.raw_offset + into, size);
    }
    return malformed();
  }

  std::vector<Section> sections;

 private:
  platform::File file_;
};

struct ResourceTable {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// The headers up to the section table; none when the image is no PE32+ image.
Result<std::optional<ResourceTable>> read_headers(Image& image) {
  VTX_ASSIGN_OR_RETURN(const std::string dos, image.read(0, 64));
  const std::uint32_t pe = field(dos, 0x3c, 4);
  VTX_ASSIGN_OR_RETURN(const std::string coff, image.read(pe, 24));
  if (coff.compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  const std::uint32_t section_count = field(coff, 6, 2);
  const std::uint32_t optional_size = field(coff, 20, 2);
  constexpr std::size_t resource_directory = 112 + 2 * 8;
  if (optional_size < resource_directory + 8) return std::nullopt;
  VTX_ASSIGN_OR_RETURN(const std::string optional, image.read(pe + 24, optional_size));
  if (field(optional, 0, 2) != pe32_plus_magic || field(optional, 108, 4) < 3) return std::nullopt;
  VTX_ASSIGN_OR_RETURN(const std::string table, image.read(pe + 24 + optional_size, section_count * 40));
  for (std::size_t at = 0; at < table.size(); at += 40) {
    image.sections.push_back(
        {field(table, at + 12, 4), field(table, at + 16, 4), field(table, at + 20, 4)});
  }
  return ResourceTable{field(optional, resource_directory, 4), field(optional, resource_directory + 4, 4)};
}

// One entry of a resource directory: its id (names count as none) and where it leads.
struct DirectoryEntry {
  std::optional<std::uint32_t> id;
  bool is_directory;
  std::uint32_t offset;  // from the start of the resource table
};

Result<std::vector<DirectoryEntry>> read_directory(Image& image, const ResourceTable& table, std::uint32_t offset) {
  if (offset > table.size) return malformed();
  VTX_ASSIGN_OR_RETURN(const std::string header, image.read_rva(table.rva + offset, 16));
  const std::size_t count = field(header, 12, 2) + field(header, 14, 2);
  VTX_ASSIGN_OR_RETURN(const std::string entries, image.read_rva(table.rva + offset + 16, count * 8));
  std::vector<DirectoryEntry> result;
  for (std::size_t at = 0; at < entries.size(); at += 8) {
    const std::uint32_t name = field(entries, at, 4);
    const std::uint32_t target = field(entries, at + 4, 4);
    constexpr std::uint32_t high_bit = 0x80000000u;
    result.push_back({(name & high_bit) != 0 ? std::nullopt : std::optional(name), (target & high_bit) != 0,
                      target & ~high_bit});
  }
  return result;
}

// The data of the first name and language of the version type; none when there is none.
Result<std::optional<std::string>> read_version_data(Image& image, const ResourceTable& table) {
  VTX_ASSIGN_OR_RETURN(const std::vector<DirectoryEntry> types, read_directory(image, table, 0));
  const auto version = std::find_if(types.begin(), types.end(),
                                    [](const DirectoryEntry& entry) { return entry.id == version_resource_type; });
  if (version == types.end()) return std::nullopt;
  DirectoryEntry entry = *version;
  // Type, then name, then language: two directory levels below the type lead to the data.
  for (int level = 0; level < 2; ++level) {
    if (!entry.is_directory) return malformed();
    VTX_ASSIGN_OR_RETURN(const std::vector<DirectoryEntry> below, read_directory(image, table, entry.offset));
    if (below.empty()) return std::nullopt;
    entry = below.front();
  }
  if (entry.is_directory || entry.offset > table.size) return malformed();
  VTX_ASSIGN_OR_RETURN(const std::string data_entry, image.read_rva(table.rva + entry.offset, 16));
  const std::uint32_t size = field(data_entry, 4, 4);
  if (size > largest_version_resource) return malformed();
  VTX_ASSIGN_OR_RETURN(std::string data, image.read_rva(field(data_entry, 0, 4), size));
  return data;
}

// A block of the version information: a length, a value length, a type, a UTF-16 key, then
// the value and the child blocks, each part aligned to four bytes.
struct Block {
  std::u16string key;
  std::size_t value_start;
  std::size_t value_length;  // as stored: bytes for binary values, characters for text
  std::size_t children_start;
  std::size_t end;
};

std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

Result<Block> read_block(std::string_view data, std::size_t start, std::size_t limit) {
  if (start + 6 > limit) return malformed();
  const std::size_t length = field(data, start, 2);
  Block block{{}, 0, field(data, start + 2, 2), 0, start + length};
  const bool text = field(data, start + 4, 2) == 1;
  if (length < 6 || block.end > limit) return malformed();
  std::size_t at = start + 6;
  for (;; at += 2) {
    if (at + 2 > block.end) return malformed();
    const char16_t c = static_cast<char16_t>(field(data, at, 2));
    if (c == 0) break;
    block.key += c;
  }
  block.value_start = aligned(at + 2);
  const std::size_t value_bytes = text ? 2 * block.value_length : block.value_length;
  block.children_start = std::min(aligned(block.value_start + value_bytes), block.end);
  if (block.value_start > block.end) return malformed();
  return block;
}

// The child blocks of `parent`, in order.
Result<std::vector<Block>> read_children(std::string_view data, const Block& parent) {
  std::vector<Block> children;
  for (std::size_t at = parent.children_start; at < parent.end; ) {
    VTX_ASSIGN_OR_RETURN(Block child, read_block(data, at, parent.end));
    at = aligned(child.end);
    children.push_back(std::move(child));
  }
  return children;
}

// A String block's value up to its terminating NUL: compilers disagree on whether its value
// length counts characters or bytes, so the block's end bounds it instead. Printable ASCII
// only, as a version is.
Result<std::string> read_text_value(std::string_view data, const Block& block) {
  std::string text;
  for (std::size_t at = block.value_start; at + 2 <= block.end; at += 2) {
    const std::uint32_t c = field(data, at, 2);
    if (c == 0) return text;
    if (c < 0x20 || c > 0x7e) return fail("version resource's ProductVersion is not printable ASCII text");
    text += static_cast<char>(c);
  }
  return malformed();
}

Result<std::optional<std::string>> read_product_version(std::string_view data) {
  VTX_ASSIGN_OR_RETURN(const Block root, read_block(data, 0, data.size()));
  if (root.key != u"VS_VERSION_INFO" || root.value_length < 52 || root.value_start + 52 > root.end ||
      field(data, root.value_start, 4) != fixed_file_info_signature) {
    return malformed();
  }
  VTX_ASSIGN_OR_RETURN(const std::vector<Block> sections, read_children(data, root));
  for (const Block& section : sections) {
    if (section.key != u"StringFileInfo") continue;
    VTX_ASSIGN_OR_RETURN(const std::vector<Block> tables, read_children(data, section));
    for (const Block& table : tables) {
      VTX_ASSIGN_OR_RETURN(const std::vector<Block> strings, read_children(data, table));
      for (const Block& string : strings) {
        if (string.key == u"ProductVersion") return read_text_value(data, string);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<std::string>> read_product_version_resource(const fs::path& executable) {
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::open_read(executable));
  Image image(std::move(file));
  VTX_ASSIGN_OR_RETURN(const std::optional<ResourceTable> table, read_headers(image));
  if (!table.has_value() || table->size == 0) return std::nullopt;
  VTX_ASSIGN_OR_RETURN(const std::optional<std::string> data, read_version_data(image, *table));
  if (!data.has_value()) return std::nullopt;
  return read_product_version(*data);
}

}  // namespace vantorix::tools
