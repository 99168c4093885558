/*
 * Creates directories under random names and ties their lifetime to an object. A non-empty path
 * means that the object owns the directory and removes it at the end; moving from the object or
 * keeping the directory empties the path and so gives up that duty.
 */
#include "system_support/temp_dir.hpp"

#include <array>

#include "platform/file_system.hpp"
#include "platform/random.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix {
namespace {

constexpr int max_attempts = 65536;
constexpr std::string_view name_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

Result<std::string> random_suffix() {
  std::array<std::byte, 6> random{};
  VTX_TRY(platform::fill_random(random));
  std::string suffix;
  for (const std::byte value : random) {
    // 256 is not a multiple of 62; the slight bias does not matter for unique names.
    suffix += name_alphabet[static_cast<unsigned>(value) % name_alphabet.size()];
  }
  return suffix;
}

}  // namespace

Result<TempDir> TempDir::create(const std::filesystem::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    VTX_ASSIGN_OR_RETURN(const std::string suffix, random_suffix());
    std::filesystem::path candidate = parent / (std::string(prefix) + suffix);
    // The creation itself is the test for a free name, so there is no gap between checking and
    // taking it.
    const Status created = platform::create_directory(candidate);
    if (created.has_value()) return TempDir(std::move(candidate));
    // Only a name clash is worth another suffix; any other error would probably meet the next name
    // as well.
    if (!created.error().is_already_exists()) return std::unexpected(created.error());
  }
  return fail("too many temporary files exist at path " + quoted_literal(display_path(parent)));
}

// A plain move may leave text in the source path, and its destructor would then remove the
// directory that now belongs here.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  // Without this test, assigning an object to itself would delete its own directory.
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() { remove(); }

// Afterwards path() is empty, so the caller needs the returned value to find the directory.
std::filesystem::path TempDir::keep() { return std::exchange(path_, {}); }

void TempDir::remove() {
  // Removal failures are ignored: the directory only ever held our own scratch files.
  if (!path_.empty()) (void)platform::remove_all(path_);
}

}  // namespace vantorix
