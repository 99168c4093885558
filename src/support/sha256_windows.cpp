// SHA-256 through the system's cryptographic services (CNG), where there is no OpenSSL.

#include <windows.h>
#include <bcrypt.h>

#include <array>

#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace vantorix {
namespace {

// Opened once for the whole process, like the algorithm object on other systems.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

void Sha256::StateDeleter::operator()(State* state) const noexcept {
  if (state->hash != nullptr) BCryptDestroyHash(state->hash);
  delete state;
}

Result<Sha256> Sha256::create() {
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  std::unique_ptr<State, StateDeleter> state(new State);
  if (provider == nullptr || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &state->hash, nullptr, 0, nullptr, 0, 0))) {
    return fail("SHA-256 is unavailable");
  }
  return Sha256(std::move(state));
}

void Sha256::update(std::span<const std::byte> bytes) {
  while (!failed_ && !bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // BCryptHashData only reads the input despite its non-const parameter.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, input, chunk, 0))) failed_ = true;
    bytes = bytes.subspan(chunk);
  }
}

Result<std::string> Sha256::finish() {
  std::array<std::byte, 32> digest{};
  if (failed_ || !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()),
                                                  static_cast<ULONG>(digest.size()), 0))) {
    return fail("SHA-256 computation failed");
  }
  failed_ = true;  // spent: feeding or finishing again is refused
  return hex_lower(digest);
}

}  // namespace vantorix
