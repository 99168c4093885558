/*
 * Makes an unsigned copy of a signed executable by cutting the fixed-size trailer off its end.
 */
#include <filesystem>
#include <stdexcept>

#include "platform/platform.hpp"
#include "support/test_publisher.hpp"
#include "updater/appended_signature.hpp"

namespace vantorix::testing {

void copy_without_signature(const std::filesystem::path& executable, const std::filesystem::path& destination) {
  std::string bytes = platform::read_file(executable).value();
  // Sizes are unsigned, so for a shorter file the subtraction below would wrap to a huge length.
  if (bytes.size() < updater::appended_signature_trailer_size) throw std::runtime_error("executable is not signed");
  bytes.resize(bytes.size() - updater::appended_signature_trailer_size);
  platform::write_file(destination, bytes).value();
  // Keeps the copy executable if the source is.
  std::filesystem::permissions(destination, std::filesystem::status(executable).permissions());
}

}  // namespace vantorix::testing
