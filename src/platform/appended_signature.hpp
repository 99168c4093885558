#pragma once

// Executables signed by an appended trailer: a 64-byte Ed25519ph signature over every byte
// before the trailer, the 8-byte little-endian count of those bytes, and an 8-byte magic.
// The file stays an ordinary executable; the signature is checked by streaming it.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::platform {

inline constexpr std::size_t appended_signature_trailer_size = 64 + 8 + 8;

// Whether `executable` carries a trailer whose covered length is exactly the trailer's own
// offset and whose signature verifies under one of `public_keys_hex` (64 hexadecimal
// characters each). A file that cannot be opened or read, is too short, has no trailer, a
// changed byte or a signature by another key is not trusted: false. Fails only when the
// check itself cannot run: "publisher public key is invalid" for a key that is not an
// Ed25519 point in hexadecimal, or libsodium unavailable.
Result<bool> has_trusted_appended_signature(const std::filesystem::path& executable,
                                            std::span<const std::string_view> public_keys_hex);

// Signs `executable` in place with the private key whose 32-byte seed is `seed_hex`: the
// trailer is appended, or replaces the trailer already there, so signing again leaves one.
Status append_executable_signature(const std::filesystem::path& executable, std::string_view seed_hex);

}  // namespace vantorix::platform
