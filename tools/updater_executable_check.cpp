/*
 * Decides whether a file is an updater executable of the announced version.
 * check_updater_executable tells the format from the file's leading bytes, then takes one of two
 * paths: an ELF file needs an appended publisher signature, while a Windows file needs a 64-bit
 * image, a certificate table and a ProductVersion. Both paths meet at the version record, which is
 * searched for through the whole file and must equal the announced version. Headers are read in
 * small pieces and the search uses a sliding window, so neither loads a large file whole.
 */
#include "updater_executable_check.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/appended_signature.hpp"
#include "platform/file.hpp"
#include "support/little_endian.hpp"
#include "support/text.hpp"
#include "support/updater_version.hpp"
#include "system_support/display_path.hpp"
#include "version_resource.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// 1 MiB, or 1,048,576 bytes, for each read of the search.
constexpr std::size_t scan_block_size = 1 << 20;
// Longer than any version a manifest would announce; bounds the bytes kept between blocks.
constexpr std::size_t longest_version_record = 128;

// The caller must make sure that offset + width lies within bytes, as nothing is tested here. The
// result has 32 bits, so width may be at most 4.
std::uint32_t little_endian(const std::string& bytes, std::size_t offset, std::size_t width) {
  return static_cast<std::uint32_t>(read_little_endian(std::as_bytes(std::span(bytes)).data() + offset, width));
}

Result<std::string> read_prefix(const fs::path& file, std::uint64_t offset, std::size_t size) {
  VTX_ASSIGN_OR_RETURN(platform::File opened, platform::File::open_read(file));
  std::string bytes(size, '\0');
  VTX_ASSIGN_OR_RETURN(const std::size_t count,
                       opened.read_at(std::as_writable_bytes(std::span(bytes.data(), bytes.size())), offset));
  // Cut to what was really read, so near the end of the file the result is shorter than size.
  // Callers must look at the length before they index into it.
  bytes.resize(count);
  return bytes;
}

// Calls `visit` with each window of the file: a block and the bytes kept from the one before,
// so that a record across a block boundary is seen whole once.
template <class Visit>
Status scan_file(const fs::path& file, std::size_t overlap, Visit visit) {
  VTX_ASSIGN_OR_RETURN(platform::File opened, platform::File::open_read(file));
  std::string window;
  std::vector<std::byte> block(scan_block_size);
  while (true) {
    VTX_ASSIGN_OR_RETURN(const std::size_t count, opened.read(block));
    if (count == 0) return {};
    window.append(reinterpret_cast<const char*>(block.data()), count);
    visit(std::string_view(window));
    // Only the tail is carried over. With an overlap of 128, a full first block leaves 128 bytes
    // and the next window holds up to 1,048,704. A record lying wholly in that tail is visited
    // again, so visit must tolerate repeats.
    if (window.size() > overlap) window.erase(0, window.size() - overlap);
  }
}

// The Authenticode signature sits in the certificate table: data directory 4 of a PE32+ image.
struct PortableExecutableFacts {
  // Both facts start as false, so a file that is too short or lacks the PE signature is reported
  // as not being a 64-bit executable.
  bool pe32_plus = false;
  bool has_certificate_table = false;
};

Result<PortableExecutableFacts> read_portable_executable(const fs::path& file) {
  VTX_ASSIGN_OR_RETURN(const std::string dos_header, read_prefix(file, 0, 64));
  if (dos_header.size() < 64) return PortableExecutableFacts{};
  // The DOS header holds the offset of the PE header in its four bytes at 0x3c, that is 60 to 63,
  // hence the 64 bytes required above.
  const std::uint32_t pe_offset = little_endian(dos_header, 0x3c, 4);
  // Counted from the PE signature: 4 bytes of signature and 20 of file header make 24, the data
  // directories start 112 bytes into a PE32+ optional header, and four entries of 8 bytes come
  // first. That gives 168.
  constexpr std::size_t certificate_directory = 24 + 112 + 4 * 8;
  VTX_ASSIGN_OR_RETURN(const std::string headers, read_prefix(file, pe_offset, certificate_directory + 8));
  if (headers.size() < certificate_directory + 8 || headers.compare(0, 4, std::string("PE\0\0", 4)) != 0) {
    return PortableExecutableFacts{};
  }
  constexpr std::uint32_t pe32_plus_magic = 0x20b;
  PortableExecutableFacts facts;
  facts.pe32_plus = little_endian(headers, 24, 2) == pe32_plus_magic;
  // An entry is a 4-byte position followed by a 4-byte size, so this reads the size at 172. The
  // offset fits only PE32+, which is why the caller tests pe32_plus first.
  facts.has_certificate_table = little_endian(headers, certificate_directory + 4, 4) != 0;
  return facts;
}

// The version its version resource names, once the parts a release machine can check hold.
Result<std::string> check_windows_updater(const fs::path& executable, const std::string& subject) {
  VTX_ASSIGN_OR_RETURN(const PortableExecutableFacts facts, read_portable_executable(executable));
  if (!facts.pe32_plus) {
    return fail(subject + " is not a 64-bit Windows executable: give --updater the x64 build of the updater");
  }
  if (!facts.has_certificate_table) {
    return fail(subject + " has no Authenticode signature: sign it with the publisher's code-signing certificate "
                          "before the manifest names it");
  }
  Result<std::optional<std::string>> version = read_product_version_resource(executable);
  if (!version.has_value()) {
    return fail(subject + " " + version.error().to_string() + ": give --updater an updater build, not another program");
  }
  // Reading can succeed and still find no ProductVersion; that case gets its own message, apart
  // from the read failure above.
  if (!version->has_value()) {
    return fail(subject + " has no version resource naming a ProductVersion: give --updater an updater build, not "
                          "another program");
  }
  return std::move(**version);
}

Status check_signed_updater(const fs::path& executable, const std::string& subject, std::string_view publisher_keys) {
  // The keys are views into publisher_keys, which must stay alive until the signature has been
  // checked.
  const std::vector<std::string_view> keys = split(publisher_keys, ',');
  VTX_ASSIGN_OR_RETURN(const bool trusted, platform::has_trusted_appended_signature(executable, keys));
  if (!trusted) {
    return fail(subject + " has no signature by a publisher key the updaters trust: sign it with "
                          "vantorix-release sign-executable --key PUBLISHER-KEY-FILE");
  }
  return {};
}

}  // namespace

Result<ExecutableFormat> read_executable_format(const fs::path& file) {
  VTX_ASSIGN_OR_RETURN(const std::string magic, read_prefix(file, 0, 4));
  // The literal is split because E is a hexadecimal digit and would otherwise be taken into the
  // \x7f escape.
  if (magic == "\x7f" "ELF") return ExecutableFormat::elf;
  if (magic.starts_with("MZ")) {
    VTX_ASSIGN_OR_RETURN(const std::string dos_header, read_prefix(file, 0, 64));
    if (dos_header.size() < 64) return ExecutableFormat::unknown;
    VTX_ASSIGN_OR_RETURN(const std::string signature, read_prefix(file, little_endian(dos_header, 0x3c, 4), 4));
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. An MZ file without this signature, such as a DOS program, stays unknown.
    if (signature == std::string("PE\0\0", 4)) return ExecutableFormat::portable_executable;
  }
  return ExecutableFormat::unknown;
}

// Finds the text between the record prefix and the next newline.
Result<std::string> read_updater_version_record(const fs::path& executable) {
  std::optional<std::string> version;
  bool ambiguous = false;
  VTX_TRY(scan_file(executable, longest_version_record, [&](std::string_view window) {
    for (std::size_t at = window.find(updater_version_record_prefix); at != std::string_view::npos;
         at = window.find(updater_version_record_prefix, at + 1)) {
      const std::size_t start = at + updater_version_record_prefix.size();
      const std::size_t end = window.find('\n', start);
      // A record cut off by the end of the window has no newline yet; it is passed over here and
      // picked up from the next window.
      if (end == std::string_view::npos || end - start > longest_version_record) continue;
      const std::string found(window.substr(start, end - start));
      // Repeats of one version are fine, as the overlap can show a record twice. Finding both
      // 1.2.0 and 1.3.0 leaves no single answer, and the flag then stays set.
      if (version.has_value() && *version != found) ambiguous = true;
      version = found;
    }
  }));
  if (ambiguous) return fail("holds more than one updater version record");
  if (!version.has_value()) return fail("holds no updater version record");
  return *version;
}

Status check_updater_executable(const fs::path& executable, std::string_view version,
                                std::string_view publisher_keys) {
  const std::string subject = "--updater " + display_path(executable);
  VTX_ASSIGN_OR_RETURN(const ExecutableFormat format, read_executable_format(executable));
  // Stays empty for an ELF file, which skips the ProductVersion comparison at the end.
  std::optional<std::string> resource_version;
  switch (format) {
    case ExecutableFormat::unknown:
      return fail(subject + " is not an executable: give --updater the updater executable itself");
    case ExecutableFormat::elf:
      VTX_TRY(check_signed_updater(executable, subject, publisher_keys));
      break;
    case ExecutableFormat::portable_executable:
      VTX_ASSIGN_OR_RETURN(resource_version, check_windows_updater(executable, subject));
      break;
  }
  Result<std::string> recorded = read_updater_version_record(executable);
  if (!recorded.has_value()) {
    return fail(subject + " " + recorded.error().to_string() + ": give --updater a Vantorix updater executable");
  }
  const std::string wanted(version);
  // Compared as text, so 1.2 and 1.2.0 count as different versions.
  if (*recorded != wanted) {
    return fail(subject + " is updater " + *recorded + ", not " + wanted + ": give --updater-version " + *recorded +
                " or the updater executable of version " + wanted);
  }
  // What Windows shows of the file, and what the build set, must agree with what it runs as.
  if (resource_version.has_value() && *resource_version != wanted) {
    return fail(subject + " says ProductVersion " + *resource_version + " in its version resource, not " + wanted +
                ": build the updater of version " + wanted + " again, or give --updater-version " +
                *resource_version + " with an updater of that version");
  }
  return {};
}

}  // namespace vantorix::tools
