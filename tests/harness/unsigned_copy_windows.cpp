#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "harness/test_publisher.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

std::uint32_t read_le32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("executable is cut short");
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

// Authenticode keeps the signature in the certificate table at the end of the image, named
// by the fifth data directory of the PE32+ optional header; removing both leaves the image
// exactly as the linker wrote it.
void copy_without_signature(const std::filesystem::path& executable, const std::filesystem::path& destination) {
  std::string bytes = platform::read_file(executable).value();
  const std::size_t pe = read_le32(bytes, 0x3c);
  if (read_le32(bytes, pe) != 0x00004550) throw std::runtime_error("not a PE image");
  const std::size_t optional_header = pe + 24;
  if ((read_le32(bytes, optional_header) & 0xffff) != 0x20b) throw std::runtime_error("not a PE32+ image");
  const std::size_t certificate_entry = optional_header + 112 + 4 * 8;
  const std::uint32_t table = read_le32(bytes, certificate_entry);
  const std::uint32_t size = read_le32(bytes, certificate_entry + 4);
  if (table == 0 || size == 0 || std::size_t{table} + size != bytes.size())
    throw std::runtime_error("executable is not signed");
  bytes.resize(table);
  bytes.replace(certificate_entry, 8, 8, '\0');
  platform::write_file(destination, bytes).value();
}

}  // namespace vantorix::testing
