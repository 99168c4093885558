#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix {

// A streaming SHA-256 state, fed in pieces and finished into canonical text: 64 lower-case
// hexadecimal characters.
class Sha256 {
 public:
  // The cryptographic library's state: OpenSSL's here, the system's where there is no OpenSSL.
  struct State;

  // Fails with "SHA-256 is unavailable" when the cryptographic library cannot provide it.
  static Result<Sha256> create();

  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

  // The digest of everything fed so far. A failure inside the library during any update is
  // reported here. The state is spent afterwards: a second finish fails.
  Result<std::string> finish();

 private:
  struct StateDeleter {
    void operator()(State* state) const noexcept;
  };
  explicit Sha256(std::unique_ptr<State, StateDeleter> state) : state_(std::move(state)) {}

  std::unique_ptr<State, StateDeleter> state_;
  bool failed_ = false;
};

// The digest of one buffer, as canonical text.
inline Result<std::string> sha256_of(std::span<const std::byte> bytes) {
  VTX_ASSIGN_OR_RETURN(Sha256 sha256, Sha256::create());
  sha256.update(bytes);
  return sha256.finish();
}

}  // namespace vantorix
