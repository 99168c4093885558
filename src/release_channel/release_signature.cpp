/*
 * Makes and checks detached Ed25519 signatures with libsodium, taking and returning keys as
 * hexadecimal text. Verification loads the whole comma-separated key list first and then accepts
 * the signature if one of the keys fits it. The search for the fitting key runs that same check
 * with one key at a time, so both judge a signature by the same rules. No state is kept between
 * calls; key loading and key pair generation make libsodium ready themselves before they call into
 * it.
 */
#include "release_channel/release_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "support/hex.hpp"
#include "support/key_id.hpp"
#include "support/signing_key.hpp"
#include "support/sodium_ready.hpp"
#include "support/text.hpp"

namespace vantorix::release_channel {
namespace {

template <std::size_t size>
std::string encode_hex(const std::array<unsigned char, size>& bytes) {
  return hex_lower(std::as_bytes(std::span(bytes)));
}

using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

Result<PublicKey> load_public_key(std::string_view hex) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::vector<unsigned char> bytes, decode_hex(hex), "decode updater public key");
  // The copy below has no bound of its own: 33 decoded bytes would run past the 32-byte array, and
  // 31 would leave a zero as the key's last byte.
  if (bytes.size() != crypto_sign_PUBLICKEYBYTES) return fail("updater public key has the wrong length");
  VTX_TRY_CONTEXT(ensure_sodium(), "load updater public key");
  PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  // Here 0 means failure, the reverse of crypto_sign_verify_detached, where 0 means the signature
  // holds.
  if (crypto_core_ed25519_is_valid_point(key.data()) == 0) {
    return fail(Error::message("public key is not a valid Ed25519 curve point").context("load updater public key"));
  }
  return key;
}

}  // namespace

Status verify_release_signature(std::string_view public_keys_hex, std::string_view message,
                                std::string_view signature, std::string_view keys_phrase) {
  // The length is judged first: the verifier reads exactly 64 bytes.
  if (signature.size() != release_signature_size) return fail("manifest signature must be 64 bytes");
  // Every listed key is judged before any is used, so that a damaged key in the list shows
  // up at once instead of on the day the signing key changes.
  std::vector<PublicKey> keys;
  for (const std::string_view hex : split(public_keys_hex, ',')) {
    VTX_ASSIGN_OR_RETURN(const PublicKey key, load_public_key(hex));
    keys.push_back(key);
  }
  // libsodium's verifier is the strict one: it refuses a non-canonical S and a
  // small-order R or key before it tests the equation.
  const bool verified = std::any_of(keys.begin(), keys.end(), [&](const PublicKey& key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
  });
  // An empty key list ends here too, since any_of over no keys is false.
  if (!verified) {
    // The phrase has to stay outermost: the manifest fetch compares the front of the error chain
    // with it to decide on its one retry. Length and key failures return earlier without it, so
    // they are not retried.
    return fail(Error::message("Ed25519 signature verification failed; " + std::string(keys_phrase) + " " +
                               key_id_list(public_keys_hex))
                    .context(std::string(invalid_release_signature_phrase)));
  }
  return {};
}

std::optional<std::string> verifying_release_key(std::string_view public_keys_hex, std::string_view message,
                                                 std::string_view signature) {
  for (const std::string_view key : split(public_keys_hex, ',')) {
    // The error is dropped, so a damaged key counts as one that does not fit and the search goes
    // on to the next. The empty phrase would appear in that dropped text alone.
    if (verify_release_signature(key, message, signature, "").has_value()) return std::string(key);
  }
  return std::nullopt;
}

Result<ReleaseKeyPair> generate_release_key_pair() {
  VTX_TRY(ensure_sodium());
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  crypto_sign_keypair(public_key.data(), secret_key.data());
  // libsodium's 64-byte secret key is the 32-byte seed followed by the public key, so the seed is
  // enough to rebuild the pair.
  crypto_sign_ed25519_sk_to_seed(seed.data(), secret_key.data());
  ReleaseKeyPair pair{encode_hex(seed), encode_hex(public_key)};
  // Wiped after the seed is encoded; the hexadecimal copy in the pair lives on with the caller.
  sodium_memzero(secret_key.data(), secret_key.size());
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

Result<std::string> sign_release_bytes(std::string_view seed_hex, std::string_view message) {
  VTX_ASSIGN_OR_RETURN(const SigningKey key, SigningKey::from_seed_hex(seed_hex));
  // Sized beforehand because libsodium writes 64 bytes straight into the buffer. The length output
  // can be null, as that size is fixed.
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), key.data());
  return signature;
}

}  // namespace vantorix::release_channel
