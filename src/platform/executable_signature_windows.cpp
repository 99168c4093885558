// The platform signature of an executable on Windows: Authenticode, judged by the system's
// trust service (WinVerifyTrust) with the chain checked against the machine's roots, and the
// signer pinned to the publisher certificates fixed at build time.

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "platform/authenticode_trust_windows.hpp"
#include "platform/executable_signature.hpp"
#include "platform/system_errors_windows.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace vantorix::platform {
namespace {

// SHA-256 of the signing certificate's DER SubjectPublicKeyInfo, read from the state of the
// verification that trusted it, so that the key judged is the key of the signature checked.
std::optional<std::string> signer_key_sha256(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  if (provider == nullptr) return std::nullopt;
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (signer == nullptr) return std::nullopt;
  CRYPT_PROVIDER_CERT* certificate = WTHelperGetProvCertFromChain(signer, 0);
  if (certificate == nullptr || certificate->pCert == nullptr) return std::nullopt;
  BYTE* encoded = nullptr;
  DWORD length = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &certificate->pCert->pCertInfo->SubjectPublicKeyInfo,
                           CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &length)) {
    return std::nullopt;
  }
  const std::unique_ptr<BYTE, decltype(&LocalFree)> owned(encoded, &LocalFree);
  Result<Sha256> digest = Sha256::create();
  if (!digest.has_value()) return std::nullopt;
  digest->update(std::as_bytes(std::span(encoded, length)));
  Result<std::string> text = digest->finish();
  if (!text.has_value()) return std::nullopt;
  return *text;
}

TrustServiceAnswer ask_trust_service(const std::wstring& file, RevocationCheck revocation) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  if (revocation == RevocationCheck::from_cache) {
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  } else {
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  }
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  TrustServiceAnswer answer;
  answer.verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  if (answer.verdict == ERROR_SUCCESS) answer.signer_key_sha256 = signer_key_sha256(trust.hWVTStateData);
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  return answer;
}

}  // namespace

Status verify_platform_signature(const Path& executable) {
  static const std::vector<std::string_view> publisher_keys =
      split(build_settings::windows_publisher_key_sha256, ',');
  const std::wstring file = system_call_path(executable).native();
  return judge_authenticode([&](RevocationCheck revocation) { return ask_trust_service(file, revocation); },
                            publisher_keys);
}

}  // namespace vantorix::platform
