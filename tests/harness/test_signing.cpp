/*
 * Signs bytes with seeds read from the fixture key files, and turns good signatures into malformed
 * ones. The altering functions rely on the 64-byte layout: R in bytes 0 to 31, S in bytes 32 to
 * 63.
 */
#include "harness/test_signing.hpp"

#include <stdexcept>

#include "platform/whole_files.hpp"
#include "release_channel/release_signature.hpp"

namespace vantorix::testing {

namespace {

std::string sign_with_fixture_key(const char* key_file_name, std::string_view bytes) {
  auto key_file = platform::read_file(std::string(VANTORIX_SOURCE_DIR) + "/tests/fixtures/" + key_file_name);
  if (!key_file.has_value()) throw std::runtime_error(std::string("cannot read ") + key_file_name);
  // The seed is the line below the private key file's header line.
  const std::size_t seed_start = key_file->find('\n') + 1;
  // Without a closing newline the inner find gives npos, and substr then stops at the end of the
  // text.
  const std::string seed_hex = key_file->substr(seed_start, key_file->find('\n', seed_start) - seed_start);
  auto signature = release_channel::sign_release_bytes(seed_hex, bytes);
  if (!signature.has_value()) throw std::runtime_error(signature.error().to_string());
  return std::move(signature).value();
}

}  // namespace

std::string sign_with_test_key(std::string_view bytes) {
  return sign_with_fixture_key("test-updater-private.key", bytes);
}

std::string sign_with_second_test_key(std::string_view bytes) {
  return sign_with_fixture_key("test-updater-second-private.key", bytes);
}

std::string with_non_canonical_s(std::string signature) {
  static constexpr unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {  // little-endian addition; S < L, so S + L < 2^256
    // Each byte keeps the low eight bits and passes the rest on: 0x20 + 0xed = 0x10d stores 0x0d
    // and carries 1. A signature too short for S makes at() throw.
    const unsigned sum = static_cast<unsigned char>(signature.at(32 + i)) + order[i] + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return signature;
}

std::string with_small_order_r(std::string signature) {
  // The identity has y = 1, encoded little-endian as 0x01 and 31 zero bytes. Replacing exactly 32
  // bytes leaves S in its place.
  return signature.replace(0, 32, std::string("\x01") + std::string(31, '\0'));
}

}  // namespace vantorix::testing
