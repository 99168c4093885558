#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {

Status fill_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return last_error();
    }
  }
  return {};
}

}  // namespace vantorix::platform
