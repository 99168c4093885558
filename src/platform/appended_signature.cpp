#include "platform/appended_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file.hpp"
#include "support/hex.hpp"
#include "support/signing_key.hpp"
#include "support/sodium_ready.hpp"

namespace vantorix::platform {
namespace {

constexpr std::array<unsigned char, 8> trailer_magic = {'V', 'T', 'X', 'S', 'I', 'G', '0', '1'};
constexpr std::size_t length_offset = crypto_sign_BYTES;
constexpr std::size_t magic_offset = length_offset + 8;
static_assert(magic_offset + trailer_magic.size() == appended_signature_trailer_size);
static_assert(crypto_sign_BYTES == 64);

// Large reads keep the per-call cost negligible against hashing.
constexpr std::size_t read_chunk_size = std::size_t{1} << 20;

using TrailerBytes = std::array<unsigned char, appended_signature_trailer_size>;
using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

std::uint64_t read_little_endian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int index = 7; index >= 0; --index) value = (value << 8) | bytes[index];
  return value;
}

void write_little_endian(std::uint64_t value, unsigned char* bytes) {
  for (int index = 0; index < 8; ++index) bytes[index] = static_cast<unsigned char>(value >> (8 * index));
}

// The trailer at the end of a file of `size` bytes, when its magic is in place and the length
// it records is its own offset.
Result<std::optional<TrailerBytes>> read_trailer(platform::File& file, std::uint64_t size) {
  if (size < appended_signature_trailer_size) return std::nullopt;
  TrailerBytes trailer{};
  const std::uint64_t offset = size - appended_signature_trailer_size;
  VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read_at(std::as_writable_bytes(std::span(trailer)), offset));
  if (got != trailer.size()) return std::nullopt;
  if (!std::equal(trailer_magic.begin(), trailer_magic.end(), trailer.begin() + magic_offset)) return std::nullopt;
  if (read_little_endian(trailer.data() + length_offset) != offset) return std::nullopt;
  return trailer;
}

// Feeds the first `length` bytes of the file into the signature state.
Status feed_prefix(platform::File& file, std::uint64_t length, crypto_sign_state& state) {
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(read_chunk_size);
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk_size, length - offset));
    VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read_at(std::span(buffer.get(), want), offset));
    if (got != want) return fail("executable ended before its signed length");
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.get()), got);
    offset += got;
  }
  return {};
}

Result<std::vector<PublicKey>> decode_public_keys(std::span<const std::string_view> public_keys_hex) {
  std::vector<PublicKey> keys;
  for (const std::string_view hex : public_keys_hex) {
    Result<std::vector<unsigned char>> bytes = decode_hex(hex);
    if (!bytes.has_value() || bytes->size() != crypto_sign_PUBLICKEYBYTES ||
        crypto_core_ed25519_is_valid_point(bytes->data()) == 0) {
      return fail("publisher public key is invalid");
    }
    PublicKey& key = keys.emplace_back();
    std::copy(bytes->begin(), bytes->end(), key.begin());
  }
  return keys;
}

// Whether the open file's trailer verifies under one of the keys; read failures are errors.
Result<bool> verify_open_file(platform::File& file, const std::vector<PublicKey>& keys) {
  VTX_ASSIGN_OR_RETURN(const std::uint64_t size, file.size());
  VTX_ASSIGN_OR_RETURN(const std::optional<TrailerBytes> trailer, read_trailer(file, size));
  if (!trailer.has_value()) return false;
  file.advise_sequential();
  crypto_sign_state state;
  crypto_sign_init(&state);
  VTX_TRY(feed_prefix(file, size - appended_signature_trailer_size, state));
  // The prehash is taken once; each key finishes its own copy of the state.
  return std::any_of(keys.begin(), keys.end(), [&](const PublicKey& key) {
    crypto_sign_state copy = state;
    return crypto_sign_final_verify(&copy, trailer->data(), key.data()) == 0;
  });
}

}  // namespace

Result<bool> has_trusted_appended_signature(const std::filesystem::path& executable,
                                            std::span<const std::string_view> public_keys_hex) {
  VTX_TRY(ensure_sodium());
  VTX_ASSIGN_OR_RETURN(const std::vector<PublicKey> keys, decode_public_keys(public_keys_hex));
  Result<platform::File> file = platform::File::open_read(executable);
  if (!file.has_value()) return false;
  const Result<bool> verified = verify_open_file(*file, keys);
  return verified.has_value() && *verified;
}

Status append_executable_signature(const std::filesystem::path& executable, std::string_view seed_hex) {
  VTX_ASSIGN_OR_RETURN(const SigningKey key, SigningKey::from_seed_hex(seed_hex));
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::open_read_write(executable));
  VTX_ASSIGN_OR_RETURN(const std::uint64_t size, file.size());
  VTX_ASSIGN_OR_RETURN(const std::optional<TrailerBytes> previous, read_trailer(file, size));
  const std::uint64_t covered = previous.has_value() ? size - appended_signature_trailer_size : size;
  crypto_sign_state state;
  crypto_sign_init(&state);
  VTX_TRY(feed_prefix(file, covered, state));
  TrailerBytes trailer{};
  crypto_sign_final_create(&state, trailer.data(), nullptr, key.data());
  write_little_endian(covered, trailer.data() + length_offset);
  std::copy(trailer_magic.begin(), trailer_magic.end(), trailer.begin() + magic_offset);
  VTX_TRY(file.write_at(std::as_bytes(std::span(trailer)), covered));
  VTX_TRY(file.resize(covered + trailer.size()));
  return file.close();
}

}  // namespace vantorix::platform
