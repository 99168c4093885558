#pragma once

// The trust decision on an executable's Authenticode signature, apart from the system's
// trust service that answers it, so that answers the test systems cannot give (a revoked
// certificate, a revocation state nobody can know offline) can be put to it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::platform {

// How the trust service is to treat revocation. `from_cache` consults only what the system
// already holds (cached revocation lists and OCSP answers), never the network, so that an
// offline start waits for nothing.
enum class RevocationCheck { from_cache, none };

struct TrustServiceAnswer {
  // WinVerifyTrust's verdict: 0 when the signature is valid and its chain trusted.
  std::int32_t verdict = 0;
  // SHA-256 of the DER SubjectPublicKeyInfo of the signing certificate, when the signature
  // was trusted and its signer could be read.
  std::optional<std::string> signer_key_sha256;
};
using TrustService = std::function<TrustServiceAnswer(RevocationCheck)>;

// Trusted only when the service trusts the signature and its signer's public key is one of
// `accepted_signer_keys`. Revocation is asked from the cache first; a revoked certificate is
// refused, while a revocation state the cache cannot tell is asked again without revocation.
// Fails with "Windows updater signature is not trusted", or, when the service cannot run,
// with its error under "run Windows updater signature verification".
Status judge_authenticode(const TrustService& service, std::span<const std::string_view> accepted_signer_keys);

}  // namespace vantorix::platform
