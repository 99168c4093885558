#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix {

// An Ed25519 secret key in libsodium's 64-byte form, made from a private key file's seed
// text and wiped from memory when released.
class SigningKey {
 public:
  // From the 32-byte seed as 64 hexadecimal characters. Failures: "decode private key"
  // above the decoder's message, "private key has the wrong length".
  static Result<SigningKey> from_seed_hex(std::string_view seed_hex);

  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&&) = delete;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey();

  const unsigned char* data() const { return secret_key_.data(); }
  // The public half, 64 lower-case hexadecimal characters.
  std::string public_key_hex() const;

 private:
  SigningKey() = default;
  std::array<unsigned char, 64> secret_key_{};
};

}  // namespace vantorix
