#include "support/sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include "support/hex.hpp"

namespace vantorix {
namespace {

// Fetched once for the whole process: an implicit fetch on every initialisation costs a
// provider lookup per digest, which shows when many small files are hashed.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

}  // namespace

// The state is OpenSSL's context itself, never defined as a type of its own: the pointer
// only round-trips through State*.
namespace {
EVP_MD_CTX* context(Sha256::State* state) { return reinterpret_cast<EVP_MD_CTX*>(state); }
}  // namespace

void Sha256::StateDeleter::operator()(State* state) const noexcept { EVP_MD_CTX_free(context(state)); }

Result<Sha256> Sha256::create() {
  const EVP_MD* algorithm = sha256_algorithm();
  std::unique_ptr<State, StateDeleter> state(reinterpret_cast<State*>(EVP_MD_CTX_new()));
  if (algorithm == nullptr || state == nullptr || EVP_DigestInit_ex(context(state.get()), algorithm, nullptr) != 1) {
    return fail("SHA-256 is unavailable");
  }
  return Sha256(std::move(state));
}

void Sha256::update(std::span<const std::byte> bytes) {
  if (!failed_ && EVP_DigestUpdate(context(state_.get()), bytes.data(), bytes.size()) != 1) failed_ = true;
}

Result<std::string> Sha256::finish() {
  std::array<std::byte, 32> digest{};
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context(state_.get()), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 ||
      length != digest.size()) {
    return fail("SHA-256 computation failed");
  }
  failed_ = true;  // spent: feeding or finishing again is refused
  return hex_lower(digest);
}

}  // namespace vantorix
