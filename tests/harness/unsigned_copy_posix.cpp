/*
 * Makes an unsigned copy of an executable by cutting the fixed-size signature block off its end.
 */
#include <filesystem>
#include <stdexcept>

#include "harness/test_publisher.hpp"
#include "platform/appended_signature.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {

void copy_without_signature(const std::filesystem::path& executable, const std::filesystem::path& destination) {
  std::string bytes = platform::read_file(executable).value();
  if (bytes.size() < platform::appended_signatures_size) throw std::runtime_error("executable is not signed");
  bytes.resize(bytes.size() - platform::appended_signatures_size);
  platform::write_file(destination, bytes).value();
  // The bytes do not carry the execute bit, so the mode is copied separately to let the copy be
  // started.
  std::filesystem::permissions(destination, std::filesystem::status(executable).permissions());
}

}  // namespace vantorix::testing
