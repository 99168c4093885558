#pragma once

// Executables signed by appended trailers. Each trailer is 80 bytes: a 64-byte Ed25519
// signature, the 8-byte little-endian count of the bytes before the trailer that it covers
// (its own offset) and an 8-byte magic that names its version.
// - Version 2 ("VTXSIG02") signs, with plain Ed25519, a domain prefix followed by the
//   SHA-256 of the covered bytes (the platform's SHA-256, as the tree digest uses).
// - Version 1 ("VTXSIG01") is an Ed25519ph signature of the covered bytes.
// A signed executable carries version 2 over its own bytes and version 1 outermost, over
// everything before it, the version 2 trailer included: updaters that know only version 1
// still trust it, and this one checks version 2 alone. The file stays an ordinary
// executable; the signature is checked by streaming it.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::platform {

inline constexpr std::size_t appended_signature_trailer_size = 64 + 8 + 8;
// What signing adds to an executable: both trailers.
inline constexpr std::size_t appended_signatures_size = 2 * appended_signature_trailer_size;

// Whether `executable` ends in a version 2 trailer, or in a version 1 trailer directly after
// one, whose covered length is the trailer's own offset and whose signature verifies under
// one of `public_keys_hex` (64 hexadecimal characters each). The outer version 1 trailer's
// signature is not checked. A file that cannot be opened or read, is too short, has no such
// trailer, a changed byte or a signature by another key is not trusted: false. Fails only
// when the check itself cannot run: "publisher public key is invalid" for a key that is
// not an Ed25519 point in hexadecimal, or libsodium or SHA-256 unavailable.
Result<bool> has_trusted_appended_signature(const std::filesystem::path& executable,
                                            std::span<const std::string_view> public_keys_hex);

// Signs `executable` in place with the private key whose 32-byte seed is `seed_hex`: the
// version 2 trailer over its bytes, then the version 1 trailer over all of it. Trailers
// already there (of either version) are replaced, so signing again leaves two.
Status append_executable_signature(const std::filesystem::path& executable, std::string_view seed_hex);

}  // namespace vantorix::platform
