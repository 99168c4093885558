/*
 * Appends an 80-byte trailer to an executable, or checks the one at its end: 64 signature bytes,
 * an 8-byte little-endian count, then the 8 magic bytes. The signer hashes the whole file before
 * it appends; the check hashes only the bytes before the trailer, so both feed the same message to
 * libsodium. Both go through its init, update and final calls, which sign a hash of the message,
 * so a single-call signature would not verify here.
 */
#include "harness/version1_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/whole_files.hpp"
#include "support/hex.hpp"

namespace vantorix::testing {
namespace {

constexpr std::size_t trailer_size = 80;
constexpr std::string_view magic = "VTXSIG01";

std::uint64_t read_little_endian(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t index = 8; index-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + index]);
  return value;
}

const unsigned char* as_bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool trusted_by_version1_updater(const std::filesystem::path& executable, const std::string& public_key_hex) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium is unavailable");
  const std::vector<unsigned char> key = decode_hex(public_key_hex).value();
  const Result<std::string> read = platform::read_file(executable);
  // A file shorter than a trailer must leave here, since the unsigned subtraction below would
  // wrap.
  if (!read.has_value() || read->size() < trailer_size) return false;
  const std::string& bytes = *read;
  const std::size_t offset = bytes.size() - trailer_size;
  // The count has to equal the trailer's own offset: in a file of 1,080 bytes it must read 1,000.
  if (bytes.substr(offset + 72) != magic || read_little_endian(bytes, offset + 64) != offset) return false;
  crypto_sign_state state;
  crypto_sign_init(&state);
  crypto_sign_update(&state, as_bytes(bytes), offset);
  std::array<unsigned char, 64> signature{};
  std::copy_n(as_bytes(bytes) + offset, signature.size(), signature.begin());
  return crypto_sign_final_verify(&state, signature.data(), key.data()) == 0;
}

void sign_as_version1_tool(const std::filesystem::path& executable, const std::string& seed_hex) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium is unavailable");
  const std::vector<unsigned char> seed = decode_hex(seed_hex).value();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  std::string bytes = platform::read_file(executable).value();
  crypto_sign_state state;
  crypto_sign_init(&state);
  crypto_sign_update(&state, as_bytes(bytes), bytes.size());
  std::array<unsigned char, 64> signature{};
  crypto_sign_final_create(&state, signature.data(), nullptr, secret_key.data());
  // Taken before the appends below, which make `bytes` longer than what was signed.
  const std::uint64_t covered = bytes.size();
  bytes.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  for (int index = 0; index < 8; ++index) bytes += static_cast<char>(covered >> (8 * index));
  bytes += magic;
  platform::write_file(executable, bytes).value();
}

}  // namespace vantorix::testing
