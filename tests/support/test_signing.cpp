/*
 * Signs bytes for tests with the key kept in the source tree, and throws on failure so that
 * callers get a plain string.
 */
#include "support/test_signing.hpp"

#include <stdexcept>

#include "platform/platform.hpp"
#include "release_channel/release_signature.hpp"

namespace vantorix::testing {

std::string sign_with_test_key(std::string_view bytes) {
  auto key_file = platform::read_file(std::string(VANTORIX_SOURCE_DIR) + "/tests/fixtures/test-updater-private.key");
  if (!key_file.has_value()) throw std::runtime_error("cannot read the test private key");
  // The seed is the first line; without a line feed, find() gives npos and substr() takes the
  // whole file.
  const std::string seed_hex = key_file->substr(0, key_file->find('\n'));
  auto signature = release_channel::sign_release_bytes(seed_hex, bytes);
  if (!signature.has_value()) throw std::runtime_error(signature.error().to_string());
  return std::move(signature).value();
}

}  // namespace vantorix::testing
