/*
 * Finds out what the system can do by trying it: two probes make a real entry in a scratch
 * directory and read its metadata back. Their answers sit in function-local statics, so each probe
 * runs once per process, while the error-text functions repeat their call every time.
 */
#include "harness/system_features.hpp"

#include "harness/scratch_dir.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace vantorix::testing {

bool files_carry_permission_bits() {
  static const bool carried = [] {
    TempDir probe = make_scratch_dir();
    const std::filesystem::path file = probe.path() / "probe";
    if (!platform::File::create_truncate(file, /*executable=*/true).has_value()) return false;
    const auto metadata = platform::metadata_follow(file);
    return metadata.has_value() && metadata->executable;
  }();
  return carried;
}

bool links_can_be_made() {
  static const bool made = [] {
    TempDir probe = make_scratch_dir();
    std::error_code error;
    std::filesystem::create_symlink("target", probe.path() / "link", error);
    const auto metadata = platform::metadata_no_follow(probe.path() / "link");
    // An error-free call is not enough: the entry must exist and be seen as a link. Its target is
    // never created, so the metadata is read without following.
    return !error && metadata.has_value() && metadata->kind == platform::FileKind::link;
  }();
  return made;
}

// The byte 0xff occurs in no valid UTF-8, so it survives the round trip only where paths keep raw
// bytes.
bool names_hold_any_bytes() {
  return platform::path_to_utf8(platform::path_from_utf8("bad\xff")) == "bad\xff";
}

std::string directory_read_text(const std::filesystem::path& path) {
  auto directory = platform::File::open_read(path);
  if (!directory.has_value()) return directory.error().to_string();
  std::byte byte[1];
  return failure_text(directory->read(byte));
}

std::string missing_file_text(const std::filesystem::path& path) {
  const auto opened = platform::File::open_read(path);
  return opened.has_value() ? "(the file exists)" : opened.error().to_string();
}

}  // namespace vantorix::testing
