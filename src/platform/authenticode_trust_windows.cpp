#include "platform/authenticode_trust_windows.hpp"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>

#include "platform/system_errors_windows.hpp"

namespace vantorix::platform {
namespace {

bool is_code(std::int32_t verdict, HRESULT code) { return static_cast<DWORD>(verdict) == static_cast<DWORD>(code); }

// No cached answer says whether the certificate is revoked: the offline player's case.
bool revocation_unknown(std::int32_t verdict) {
  return is_code(verdict, CERT_E_REVOCATION_FAILURE) || is_code(verdict, CRYPT_E_REVOCATION_OFFLINE) ||
         is_code(verdict, CRYPT_E_NO_REVOCATION_CHECK);
}

}  // namespace

Status judge_authenticode(const TrustService& service, std::span<const std::string_view> accepted_signer_keys) {
  TrustServiceAnswer answer = service(RevocationCheck::from_cache);
  if (revocation_unknown(answer.verdict)) answer = service(RevocationCheck::none);
  if (is_code(answer.verdict, TRUST_E_PROVIDER_UNKNOWN) || is_code(answer.verdict, TRUST_E_ACTION_UNKNOWN)) {
    return fail(windows_error(static_cast<std::uint32_t>(answer.verdict)).context("run Windows updater signature verification"));
  }
  // Every other verdict about the file (unsigned, tampered, untrusted chain, revoked) and a
  // trusted signature of another publisher mean the same to the caller.
  const bool pinned = answer.signer_key_sha256.has_value() &&
                      std::ranges::find(accepted_signer_keys, *answer.signer_key_sha256) != accepted_signer_keys.end();
  if (answer.verdict != 0 || !pinned) return fail("Windows updater signature is not trusted");
  return {};
}

}  // namespace vantorix::platform
