/*
 * Derives an Ed25519 key pair from a hexadecimal seed and keeps only the secret half, which
 * already contains the public key. The buffers that held secret bytes here are overwritten once
 * they are done with.
 */
#include "support/signing_key.hpp"

#include <sodium.h>

#include <vector>

#include "support/hex.hpp"
#include "support/sodium_ready.hpp"

namespace vantorix {

static_assert(crypto_sign_SECRETKEYBYTES == 64);

Result<SigningKey> SigningKey::from_seed_hex(std::string_view seed_hex) {
  VTX_TRY(ensure_sodium());
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::vector<unsigned char> seed, decode_hex(seed_hex), "decode private key");
  if (seed.size() != crypto_sign_SEEDBYTES) {
    sodium_memzero(seed.data(), seed.size());
    return fail("private key has the wrong length");
  }
  SigningKey key;
  // The call needs somewhere to write the public key; this copy is then dropped.
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  crypto_sign_seed_keypair(public_key.data(), key.secret_key_.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  return key;
}

std::string SigningKey::public_key_hex() const {
  // libsodium's secret key is the seed followed by the public key.
  return hex_lower(std::as_bytes(std::span(secret_key_).subspan(crypto_sign_SEEDBYTES)));
}

// Moving an array only copies its bytes, so the source is wiped to leave one holder of the key.
SigningKey::SigningKey(SigningKey&& other) noexcept : secret_key_(other.secret_key_) {
  sodium_memzero(other.secret_key_.data(), other.secret_key_.size());
}

// sodium_memzero() is used because a compiler may drop a plain memset() of memory about to go.
SigningKey::~SigningKey() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

}  // namespace vantorix
