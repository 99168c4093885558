#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"

struct evp_md_ctx_st;

namespace vantorix {

// A streaming SHA-256 state, fed in pieces and finished into canonical text: 64 lower-case
// hexadecimal characters.
class Sha256 {
 public:
  // Fails with "SHA-256 is unavailable" when the cryptographic library cannot provide it.
  static Result<Sha256> create();

  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes);

  // The digest of everything fed so far. A failure inside the library during any update is
  // reported here. The state is spent afterwards: a second finish fails.
  Result<std::string> finish();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  explicit Sha256(std::unique_ptr<evp_md_ctx_st, ContextDeleter> context) : context_(std::move(context)) {}

  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
  bool failed_ = false;
};

}  // namespace vantorix
