#pragma once

// Detached Ed25519 signatures over release files: the strict check the updater applies to
// the release manifest, and the signing side used by the release tooling and the tests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::release_channel {

inline constexpr std::size_t release_signature_size = 64;
// The outermost phrase of a signature that no key verifies.
inline constexpr std::string_view invalid_release_signature_phrase = "release manifest signature is invalid";

// Verifies `signature` (R then S, raw bytes) over every byte of `message` with the public
// keys written as 64 hexadecimal characters each and separated by commas: the signature is
// valid when any one of them verifies it, in the strict form: S below the group order,
// neither R nor the key of small order, and the RFC 8032 equation. A list lets a release
// key be replaced without an updater signed by the old one being the only way forward.
// Failures, in the order they are checked (the key failures for the first damaged key):
//   "manifest signature must be 64 bytes"
//   "decode updater public key" above the decoder's message
//   "updater public key has the wrong length"
//   "load updater public key" above the cause
//   "release manifest signature is invalid" above the verifier's message, which names the
//   ids of the keys tried after `keys_phrase` ("this updater trusts keys"): the signer of a
//   refused signature cannot be known, but which keys were expected can.
Status verify_release_signature(std::string_view public_keys_hex, std::string_view message,
                                std::string_view signature, std::string_view keys_phrase);

// The first of `public_keys_hex` that verifies `signature` over `message`, if any does.
std::optional<std::string> verifying_release_key(std::string_view public_keys_hex, std::string_view message,
                                                 std::string_view signature);

struct ReleaseKeyPair {
  std::string seed_hex;        // the private key: its 32-byte seed as 64 lower-case hex characters
  std::string public_key_hex;  // 64 lower-case hex characters
};

// A fresh key pair from the system's random generator.
Result<ReleaseKeyPair> generate_release_key_pair();

// The 64 raw bytes of the detached signature of `message` by the key with seed `seed_hex`.
Result<std::string> sign_release_bytes(std::string_view seed_hex, std::string_view message);

}  // namespace vantorix::release_channel
