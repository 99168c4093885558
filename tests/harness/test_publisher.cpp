#include "harness/test_publisher.hpp"

#include <stdexcept>

#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

std::string first_line(const std::filesystem::path& path) {
  std::string text = platform::read_file(path).value();
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::filesystem::path test_publisher_private_key_path() {
  return std::filesystem::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures" / "test-publisher-private.key";
}

std::string test_publisher_seed_hex() { return first_line(test_publisher_private_key_path()); }

std::string test_publisher_public_key_hex() {
  return first_line(std::filesystem::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures" / "test-publisher-public.key");
}

std::string test_second_publisher_seed_hex() {
  return first_line(std::filesystem::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures" /
                    "test-publisher-second-private.key");
}

}  // namespace vantorix::testing
