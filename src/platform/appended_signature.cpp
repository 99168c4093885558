#include "platform/appended_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/signing_key.hpp"
#include "support/sodium_ready.hpp"

namespace vantorix::platform {
namespace {

using Magic = std::array<unsigned char, 8>;
constexpr Magic version1_magic = {'V', 'T', 'X', 'S', 'I', 'G', '0', '1'};
constexpr Magic version2_magic = {'V', 'T', 'X', 'S', 'I', 'G', '0', '2'};
// What a version 2 signature signs before the digest, so that it can never be taken for a
// signature of anything else the publisher key signs.
constexpr std::string_view version2_domain = "Vantorix executable signature 2, SHA-256 of the covered bytes:";
constexpr std::size_t length_offset = crypto_sign_BYTES;
constexpr std::size_t magic_offset = length_offset + 8;
static_assert(magic_offset + version1_magic.size() == appended_signature_trailer_size);
static_assert(crypto_sign_BYTES == 64);

// Large enough that the calls cost nothing beside hashing, small enough that each read's
// destination is still in the core's cache when it is hashed.
constexpr std::size_t read_chunk_size = std::size_t{64} << 10;

using TrailerBytes = std::array<unsigned char, appended_signature_trailer_size>;
using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

enum class Version { prehashed, sha256 };

struct Trailer {
  Version version;
  std::uint64_t offset;  // where it begins: the length it covers
  TrailerBytes bytes;
};

std::uint64_t read_little_endian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int index = 7; index >= 0; --index) value = (value << 8) | bytes[index];
  return value;
}

void write_little_endian(std::uint64_t value, unsigned char* bytes) {
  for (int index = 0; index < 8; ++index) bytes[index] = static_cast<unsigned char>(value >> (8 * index));
}

bool has_magic(const TrailerBytes& trailer, const Magic& magic) {
  return std::equal(magic.begin(), magic.end(), trailer.begin() + magic_offset);
}

// The trailer that ends at `end`, when a magic is in place and the length it records is its
// own offset.
Result<std::optional<Trailer>> read_trailer_ending_at(platform::File& file, std::uint64_t end) {
  if (end < appended_signature_trailer_size) return std::nullopt;
  Trailer trailer{Version::prehashed, end - appended_signature_trailer_size, {}};
  VTX_ASSIGN_OR_RETURN(const std::size_t got,
                       file.read_at(std::as_writable_bytes(std::span(trailer.bytes)), trailer.offset));
  if (got != trailer.bytes.size()) return std::nullopt;
  if (read_little_endian(trailer.bytes.data() + length_offset) != trailer.offset) return std::nullopt;
  if (has_magic(trailer.bytes, version2_magic)) {
    trailer.version = Version::sha256;
  } else if (!has_magic(trailer.bytes, version1_magic)) {
    return std::nullopt;
  }
  return trailer;
}

// Feeds the first `length` bytes of the file to `consume`, in large pieces.
Status feed_prefix(platform::File& file, std::uint64_t length,
                   const std::function<void(std::span<const std::byte>)>& consume) {
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(read_chunk_size);
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk_size, length - offset));
    VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read_at(std::span(buffer.get(), want), offset));
    if (got != want) return fail("executable ended before its signed length");
    consume(std::span<const std::byte>(buffer.get(), got));
    offset += got;
  }
  return {};
}

// The message a version 2 signature of the first `length` bytes signs.
Result<std::string> version2_message(platform::File& file, std::uint64_t length) {
  VTX_ASSIGN_OR_RETURN(Sha256 sha, Sha256::create());
  VTX_TRY(feed_prefix(file, length, [&sha](std::span<const std::byte> bytes) { sha.update(bytes); }));
  VTX_ASSIGN_OR_RETURN(const std::string digest, sha.finish());
  return std::string(version2_domain) + digest;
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

// The version 2 trailer of a signed file: the outermost trailer, or the one directly
// before an outermost version 1 trailer.
Result<std::optional<Trailer>> version2_trailer(platform::File& file, std::uint64_t size) {
  VTX_ASSIGN_OR_RETURN(std::optional<Trailer> outer, read_trailer_ending_at(file, size));
  if (!outer.has_value() || outer->version == Version::sha256) return outer;
  VTX_ASSIGN_OR_RETURN(std::optional<Trailer> inner, read_trailer_ending_at(file, outer->offset));
  if (!inner.has_value() || inner->version != Version::sha256) return std::nullopt;
  return inner;
}

// Whether the open file's version 2 trailer verifies under one of the keys; read failures
// are errors, and so is SHA-256 unavailable.
Result<bool> verify_open_file(platform::File& file, const std::vector<PublicKey>& keys) {
  VTX_ASSIGN_OR_RETURN(const std::uint64_t size, file.size());
  VTX_ASSIGN_OR_RETURN(const std::optional<Trailer> trailer, version2_trailer(file, size));
  if (!trailer.has_value()) return false;
  file.advise_sequential();
  VTX_ASSIGN_OR_RETURN(const std::string message, version2_message(file, trailer->offset));
  const auto* text = reinterpret_cast<const unsigned char*>(message.data());
  return std::any_of(keys.begin(), keys.end(), [&](const PublicKey& key) {
    return crypto_sign_verify_detached(trailer->bytes.data(), text, message.size(), key.data()) == 0;
  });
}

void finish_trailer(TrailerBytes& trailer, std::uint64_t covered, const Magic& magic) {
  write_little_endian(covered, trailer.data() + length_offset);
  std::copy(magic.begin(), magic.end(), trailer.begin() + magic_offset);
}

}  // namespace

Result<bool> has_trusted_appended_signature(const std::filesystem::path& executable,
                                            std::span<const std::string_view> public_keys_hex) {
  VTX_TRY(ensure_sodium());
  VTX_ASSIGN_OR_RETURN(const std::vector<PublicKey> keys, decode_public_keys(public_keys_hex));
  // A check that cannot hash fails as a check, never as an untrusted file.
  if (Result<Sha256> sha = Sha256::create(); !sha.has_value()) return fail(std::move(sha).error());
  Result<platform::File> file = platform::File::open_read(executable);
  if (!file.has_value()) return false;
  const Result<bool> verified = verify_open_file(*file, keys);
  return verified.has_value() && *verified;
}

Status append_executable_signature(const std::filesystem::path& executable, std::string_view seed_hex) {
  VTX_ASSIGN_OR_RETURN(const SigningKey key, SigningKey::from_seed_hex(seed_hex));
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::open_read_write(executable));
  VTX_ASSIGN_OR_RETURN(std::uint64_t covered, file.size());
  // An outer version 1 trailer and the version 2 trailer beneath it, or the lone trailer of
  // an executable signed before version 2 existed.
  for (int trailers = 0; trailers < 2; ++trailers) {
    VTX_ASSIGN_OR_RETURN(const std::optional<Trailer> previous, read_trailer_ending_at(file, covered));
    if (!previous.has_value()) break;
    covered = previous->offset;
  }

  TrailerBytes inner{};
  VTX_ASSIGN_OR_RETURN(const std::string message, version2_message(file, covered));
  crypto_sign_detached(inner.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.data());
  finish_trailer(inner, covered, version2_magic);
  VTX_TRY(file.write_at(std::as_bytes(std::span(inner)), covered));

  const std::uint64_t outer_offset = covered + inner.size();
  crypto_sign_state state;
  crypto_sign_init(&state);
  VTX_TRY(feed_prefix(file, outer_offset, [&state](std::span<const std::byte> bytes) {
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }));
  TrailerBytes outer{};
  crypto_sign_final_create(&state, outer.data(), nullptr, key.data());
  finish_trailer(outer, outer_offset, version1_magic);
  VTX_TRY(file.write_at(std::as_bytes(std::span(outer)), outer_offset));
  VTX_TRY(file.resize(outer_offset + outer.size()));
  return file.close();
}

}  // namespace vantorix::platform
