#include "harness/test_publisher.hpp"

#include <stdexcept>

#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

// The key of a key file: its last line, below the header line of a private key file.
std::string key_line(const std::filesystem::path& path) {
  std::string text = platform::read_file(path).value();
  if (text.ends_with('\n')) text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

}  // namespace

std::filesystem::path test_publisher_private_key_path() {
  return std::filesystem::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures" / "test-publisher-private.key";
}

std::string test_publisher_seed_hex() { return key_line(test_publisher_private_key_path()); }

std::string test_publisher_public_key_hex() {
  return key_line(std::filesystem::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures" / "test-publisher-public.key");
}

std::string test_second_publisher_seed_hex() {
  return key_line(std::filesystem::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures" /
                    "test-publisher-second-private.key");
}

}  // namespace vantorix::testing
