// The platform signature of an executable on Windows: Authenticode, judged by the system's
// trust service (WinVerifyTrust) with the chain checked against the machine's roots.

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <string>

#include "platform/executable_signature.hpp"
#include "platform/system_errors_windows.hpp"

namespace vantorix::platform {

Status verify_platform_signature(const Path& executable) {
  const std::wstring file = system_call_path(executable).native();
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  // Revocation lists would need the network at every start; the chain itself is checked.
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  if (verdict == ERROR_SUCCESS) return {};
  // Every verdict about the file itself (unsigned, tampered, untrusted chain, unreadable)
  // means the same to the caller; only a trust service that cannot run is reported apart.
  if (static_cast<DWORD>(verdict) == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN) ||
      static_cast<DWORD>(verdict) == static_cast<DWORD>(TRUST_E_ACTION_UNKNOWN)) {
    return fail(windows_error(static_cast<std::uint32_t>(verdict)).context("run Windows updater signature verification"));
  }
  return fail("Windows updater signature is not trusted");
}

}  // namespace vantorix::platform
