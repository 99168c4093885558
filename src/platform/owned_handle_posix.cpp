#include "platform/owned_handle.hpp"

#include <unistd.h>

#include <cerrno>

namespace vantorix::platform {

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  if (this != &other) {
    if (valid()) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, none);
  }
  return *this;
}

OwnedHandle::~OwnedHandle() {
  if (valid()) ::close(static_cast<int>(handle_));
}

Status OwnedHandle::close() {
  if (!valid()) return {};
  // After close fails the descriptor is released anyway; it must not be closed twice.
  if (::close(static_cast<int>(std::exchange(handle_, none))) != 0 && errno != EINTR) return fail_errno(errno);
  return {};
}

}  // namespace vantorix::platform
