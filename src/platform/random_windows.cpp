#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/system_errors_windows.hpp"

namespace vantorix::platform {

Status fill_random(std::span<std::byte> bytes) {
  while (!bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) return fail(windows_status_error(status));
    bytes = bytes.subspan(chunk);
  }
  return {};
}

}  // namespace vantorix::platform
