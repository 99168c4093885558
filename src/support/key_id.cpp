/*
 * Shortens public keys to ids by decoding the hexadecimal text, hashing the raw bytes and keeping
 * the front of the digest. Failures of any step become a placeholder instead of an error.
 */
#include "support/key_id.hpp"

#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace vantorix {
namespace {

constexpr std::size_t public_key_size = 32;
constexpr std::size_t key_id_digits = 16;

}  // namespace

// Hashing the decoded bytes gives upper-case and lower-case spellings of a key the same id.
std::string key_id(std::string_view public_key_hex) {
  const Result<std::vector<unsigned char>> bytes = decode_hex(public_key_hex);
  if (!bytes.has_value() || bytes->size() != public_key_size) return "(not a key)";
  Result<Sha256> sha256 = Sha256::create();
  if (!sha256.has_value()) return "(not a key)";
  sha256->update(std::as_bytes(std::span(*bytes)));
  const Result<std::string> digest = sha256->finish();
  if (!digest.has_value()) return "(not a key)";
  return digest->substr(0, key_id_digits);
}

std::string key_id_list(std::string_view public_keys_hex) {
  std::string ids;
  for (const std::string_view key : split(public_keys_hex, ',')) {
    // key_id() never gives empty text, so `ids` is empty only before the first key.
    if (!ids.empty()) ids += ", ";
    ids += key_id(key);
  }
  return ids;
}

}  // namespace vantorix
