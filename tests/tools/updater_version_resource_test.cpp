// The version resource of a Windows updater executable, read from crafted PE32+ images laid
// out as a linker lays them out, and refused when it names another version or is malformed.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"
#include "support/updater_version.hpp"
#include "tools/updater_executable_check.hpp"
#include "tools/version_resource.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

// Writes the low width bytes of value in little-endian order, so 0x1234 in two bytes becomes 34
// 12. The string grows with zeros when the field reaches past its end and never shrinks, so the
// same call can append a field, fill in a reserved one or leave a gap of zeros.
void put(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width, '\0');
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Rounds the size up to a multiple of four: 5 becomes 8, and 8 stays 8.
void pad4(std::string& bytes) { bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0'); }

// Gives UTF-16LE with a closing NUL, so a text of n units takes 2n + 2 bytes.
std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) put(bytes, bytes.size(), c, 2);
  put(bytes, bytes.size(), 0, 2);
  return bytes;
}

// One block of version information: length, value length, type, key, value, children.
std::string version_block(std::u16string_view key, const std::string& value, bool text, std::size_t value_length,
                          const std::vector<std::string>& children = {}) {
  // The six header bytes are reserved first and filled in last, because the length is known only
  // once the children are in. For the Translation block the header and key take 6 + 24 = 30 bytes,
  // padding makes that 32, and the four-byte value brings the block to 36.
  std::string block(6, '\0');
  block += utf16(key);
  pad4(block);
  block += value;
  for (const std::string& child : children) {
    // Padding goes before a child, not after it, so the block's length ends with the last child's
    // own bytes. Each child starts on a multiple of four, which keeps the alignment counted inside
    // the child right for the whole resource too.
    pad4(block);
    block += child;
  }
  // The total counts the header and the padding between children. The field holds two bytes, so a
  // block must stay below 65536 bytes.
  put(block, 0, block.size(), 2);
  put(block, 2, value_length, 2);
  put(block, 4, text ? 1 : 0, 2);
  return block;
}

// A String block as windres writes it, its value length in characters with the NUL.
std::string string_value(std::u16string_view key, std::u16string_view value, bool length_in_bytes = false) {
  // The value 0.6.1 has five characters and a NUL: the length is 6 counted in characters and 12
  // counted in bytes. The stored text is the same either way.
  return version_block(key, utf16(value), true, (value.size() + 1) * (length_in_bytes ? 2 : 1));
}

// Builds the 52-byte fixed part of the version information. Its numeric version fields stay zero,
// so a version found by the tests can only have come from the ProductVersion string.
std::string fixed_file_info(std::uint32_t signature = 0xfeef04bd) {
  std::string info;
  put(info, 0, signature, 4);
  put(info, 4, 0x10000, 4);  // structure version 1.0
  info.resize(52, '\0');
  return info;
}

// Builds the whole tree: the root holds the fixed information, then StringFileInfo with the given
// tables, then VarFileInfo with one Translation value. The signature can be replaced to make a
// root that a reader must refuse.
std::string version_info(const std::vector<std::string>& string_tables, std::uint32_t signature = 0xfeef04bd) {
  std::vector<std::string> tables;
  for (const std::string& table : string_tables) tables.push_back(table);
  const std::string string_file_info = version_block(u"StringFileInfo", "", true, 0, tables);
  std::string translation;
  // The low half 0x0409 and the high half 0x04b0 are the two numbers that the string table's key
  // 040904B0 joins.
  put(translation, 0, 0x04b00409, 4);
  const std::string var_file_info =
      version_block(u"VarFileInfo", "", true, 0, {version_block(u"Translation", translation, false, 4)});
  return version_block(u"VS_VERSION_INFO", fixed_file_info(signature), false, 52,
                       {string_file_info, var_file_info});
}

std::string string_table(const std::vector<std::string>& strings) {
  return version_block(u"040904B0", "", true, 0, strings);
}

// ProductVersion stands last of three strings, so a reader has to step over its siblings, padding
// included, to reach it.
std::string updater_strings(std::u16string_view product_version) {
  return version_info({string_table({string_value(u"CompanyName", u"Vantorix"),
                                     string_value(u"ProductName", u"Vantorix Updater"),
                                     string_value(u"ProductVersion", product_version)})});
}

// How the crafted image departs from a well-formed one.
struct ImageShape {
  // With these defaults the image is accepted as updater 0.6.1; a test changes just the field it
  // is about.
  std::string version_data = updater_strings(u"0.6.1");
  std::uint32_t resource_type = 16;
  std::int64_t data_rva_shift = 0;     // moves the data entry's address
  bool resource_in_second_section = false;
  std::string record_version = "0.6.1";
};

// Sections are loaded at multiples of 0x1000 but stored at multiples of 0x200, so an address in
// the image is not a file offset. A lone .rsrc section has address 0x1000 and file offset 0x200,
// and a reader must translate through the section table.
constexpr std::uint32_t section_alignment = 0x1000;
constexpr std::uint32_t file_alignment = 0x200;

// DOS header, PE headers with a resource and a certificate directory, a .text section (when
// asked) and the .rsrc section: type, name and language directories, the data entry and the
// version information. The certificate table and the version record follow the sections.
std::string crafted_image(const ImageShape& shape) {
  std::string resources;
  const std::uint32_t rva = shape.resource_in_second_section ? 2 * section_alignment : section_alignment;
  // Writes one 24-byte directory: a 16-byte header and a single 8-byte entry. Three of them fill
  // 0x00 to 0x48, where the data entry begins.
  const auto directory = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
    put(resources, at + 14, 1, 2);  // one id entry
    put(resources, at + 16, id, 4);
    put(resources, at + 20, target, 4);
  };
  // The high bit of a target says that it leads to another directory. The third target lacks the
  // bit, so it leads to the data entry at 0x48. These targets are offsets from the start of the
  // resource section.
  directory(0x00, shape.resource_type, 0x80000000u | 0x18);
  directory(0x18, 1, 0x80000000u | 0x30);
  directory(0x30, 0x409, 0x48);
  // Unlike the directory targets, this is an address in the loaded image: 0x1000 + 0x58 = 0x1058
  // for a lone section without a shift.
  put(resources, 0x48, rva + 0x58 + shape.data_rva_shift, 4);
  put(resources, 0x4c, shape.version_data.size(), 4);
  resources.resize(0x58, '\0');
  resources += shape.version_data;

  std::string image(0x40, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The DOS header's field at 0x3c gives the offset of the PE signature, which follows directly at
  // 0x40.
  put(image, 0x3c, 0x40, 4);
  image += std::string("PE\0\0", 4);
  const std::size_t coff = 0x44;
  const std::size_t sections = shape.resource_in_second_section ? 2 : 1;
  put(image, coff, 0x8664, 2);
  put(image, coff + 2, sections, 2);
  // The optional header takes 240 bytes: 112 of fixed fields and 16 data directories of 8 bytes
  // each. Entry 2 is the resource directory and entry 4 the certificate table.
  put(image, coff + 16, 240, 2);
  const std::size_t optional = coff + 20;
  put(image, optional, 0x20b, 2);
  put(image, optional + 108, 16, 4);
  put(image, optional + 112 + 2 * 8, rva, 4);
  put(image, optional + 112 + 2 * 8 + 4, resources.size(), 4);
  std::size_t section_header = optional + 240;
  std::uint32_t raw = file_alignment;
  std::vector<std::pair<std::uint32_t, std::string>> bodies;
  // Writes the section's header now and keeps its body for later, since bodies must come after all
  // the headers. The headers start at 0x148, and two of them end at 0x198, below the first body at
  // 0x200.
  const auto add_section = [&](std::string_view name, std::uint32_t address, const std::string& body) {
    image.resize(section_header + 40, '\0');
    image.replace(section_header, name.size(), name);
    put(image, section_header + 8, body.size(), 4);
    put(image, section_header + 12, address, 4);
    // The header gives both the exact size and the stored size rounded up: the 0x300 bytes of
    // .text take 0x400 in the file, which puts .rsrc at 0x600.
    const std::uint32_t raw_size = (static_cast<std::uint32_t>(body.size()) + file_alignment - 1) & ~(file_alignment - 1);
    put(image, section_header + 16, raw_size, 4);
    put(image, section_header + 20, raw, 4);
    bodies.emplace_back(raw, body);
    raw += raw_size;
    section_header += 40;
  };
  if (shape.resource_in_second_section) add_section(".text", section_alignment, std::string(0x300, '\xcc'));
  add_section(".rsrc", rva, resources);
  for (const auto& [offset, body] : bodies) {
    image.resize(offset, '\0');
    image += body;
  }
  image.resize(raw, '\0');
  const std::string certificate = "authenticode signature stand-in";
  // This directory entry holds a file offset, not a loaded address. The size is taken before the
  // certificate is appended, so it is the place where the certificate will start.
  put(image, optional + 112 + 4 * 8, image.size(), 4);
  put(image, optional + 112 + 4 * 8 + 4, certificate.size(), 4);
  image += certificate;
  image += std::string(updater_version_record_prefix) + shape.record_version + "\n";
  return image;
}

// Gives the tests a scratch directory and numbered file names, so images written by one test do
// not replace each other.
class UpdaterVersionResource : public ::testing::Test {
 protected:
  fs::path write(const ImageShape& shape) {
    const fs::path file = scratch.path() / ("VantorixUpdater-" + std::to_string(++written) + ".exe");
    // EXPECT is needed because the fatal ASSERT form cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(platform::write_file(file, crafted_image(shape)).has_value());
    return file;
  }

  TempDir scratch = testing::make_scratch_dir();
  int written = 0;
};

TEST_F(UpdaterVersionResource, TheProductVersionIsReadWhereWindowsFindsIt) {
  struct Case {
    std::string name;
    ImageShape shape;
    std::optional<std::string> version;
  };
  ImageShape second_section;
  second_section.resource_in_second_section = true;
  // A length of 22 bytes stands where windres would write 11 characters; the reader must return
  // the same text without running past the string.
  ImageShape bytes_counted;
  bytes_counted.version_data =
      version_info({string_table({string_value(u"ProductVersion", u"0.6.1-rc.2", true)})});
  // The first table lacks ProductVersion, so a reader that stops after one table would report
  // none.
  ImageShape second_table;
  second_table.version_data =
      version_info({string_table({string_value(u"FileVersion", u"0.6.1")}),
                    string_table({string_value(u"ProductVersion", u"0.6.1")})});
  ImageShape no_product_version;
  no_product_version.version_data = version_info({string_table({string_value(u"FileVersion", u"0.6.1")})});
  ImageShape icons_only;
  icons_only.resource_type = 3;
  for (const Case& c : std::vector<Case>{
           {"after a code section", second_section, "0.6.1"},
           {"value length in bytes", bytes_counted, "0.6.1-rc.2"},
           {"in the second string table", second_table, "0.6.1"},
           {"no ProductVersion string", no_product_version, std::nullopt},
           {"no version resource", icons_only, std::nullopt},
       }) {
    // The outer result tells whether the image could be read, the inner optional whether it names
    // a version. A missing string or resource is an empty optional, not an error.
    const Result<std::optional<std::string>> read = tools::read_product_version_resource(write(c.shape));
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().to_string();
    EXPECT_EQ(*read, c.version) << c.name;
  }
}

TEST_F(UpdaterVersionResource, TheUpdaterCheckRefusesAResourceOfAnotherVersionOrAMalformedOne) {
  struct Case {
    std::string name;
    ImageShape shape;
    std::string problem;  // after "--updater FILE"; empty when accepted
  };
  const std::string not_an_updater = ": give --updater an updater build, not another program";
  ImageShape well_formed;
  ImageShape other_version;
  other_version.version_data = updater_strings(u"0.6.2");
  ImageShape no_resource;
  no_resource.resource_type = 3;
  ImageShape outside;
  // The data address becomes 0x1000 + 0x58 + 0x10000 = 0x11058, which no section covers.
  outside.data_rva_shift = 0x10000;
  ImageShape bad_signature;
  bad_signature.version_data = version_info({string_table({string_value(u"ProductVersion", u"0.6.1")})}, 0xfeef04bc);
  ImageShape overlong = well_formed;
  // The root block's first field now claims eight bytes more than the resource holds.
  put(overlong.version_data, 0, overlong.version_data.size() + 8, 2);
  ImageShape wrong_key;
  // The last character is the digit zero instead of the letter O, so the key keeps its length and
  // layout but is the wrong name.
  wrong_key.version_data = version_block(u"VS_VERSION_INF0", fixed_file_info(), false, 52);
  ImageShape unprintable;
  unprintable.version_data = version_info({string_table({string_value(u"ProductVersion", u"0.6.1\u00e9")})});
  for (const Case& c : std::vector<Case>{
           {"well formed", well_formed, ""},
           {"another version", other_version,
            " says ProductVersion 0.6.2 in its version resource, not 0.6.1: build the updater of version 0.6.1 "
            "again, or give --updater-version 0.6.2 with an updater of that version"},
           {"no version resource", no_resource, " has no version resource naming a ProductVersion" + not_an_updater},
           {"data outside the sections", outside, " version resource is malformed" + not_an_updater},
           {"fixed information without its signature", bad_signature,
            " version resource is malformed" + not_an_updater},
           {"block longer than the resource", overlong, " version resource is malformed" + not_an_updater},
           {"another root key", wrong_key, " version resource is malformed" + not_an_updater},
           {"version not ASCII", unprintable,
            " version resource's ProductVersion is not printable ASCII text" + not_an_updater},
       }) {
    const fs::path file = write(c.shape);
    const Status checked = tools::check_updater_executable(file, "0.6.1", "");
    if (c.problem.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().to_string();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error().to_string(), "--updater " + file.string() + c.problem) << c.name;
    }
  }
}

// The version record is the one the updater runs as; it is compared first, so a resource that
// agrees does not hide a record that does not.
TEST_F(UpdaterVersionResource, TheVersionRecordIsComparedBeforeTheResource) {
  // The resource keeps its default 0.6.1, which matches the version asked for; only the record
  // differs, so the message must come from the record.
  ImageShape shape;
  shape.record_version = "0.6.2";
  const fs::path file = write(shape);
  const Status checked = tools::check_updater_executable(file, "0.6.1", "");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().to_string(), "--updater " + file.string() +
                                             " is updater 0.6.2, not 0.6.1: give --updater-version 0.6.2 or the "
                                             "updater executable of version 0.6.1");
}

#ifdef _WIN32
// The resource compiler's own output, as the build links it into the updaters.
TEST(UpdaterVersionResourceOfTheBuild, TheBuiltUpdatersNameTheirVersions) {
  // An updater without a version resource would give an empty optional, which is unequal to any
  // string, so it fails here as well.
  EXPECT_EQ(tools::read_product_version_resource(VANTORIX_UPDATER_EXECUTABLE).value(), std::string(updater_version));
  EXPECT_EQ(tools::read_product_version_resource(VANTORIX_NEXT_UPDATER_EXECUTABLE).value(), "0.6.1");
}
#endif

}  // namespace
}  // namespace vantorix
