#include "platform/owned_handle.hpp"

#include <windows.h>

#include "platform/system_calls_windows.hpp"

namespace vantorix::platform {

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  if (this != &other) {
    if (valid()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, none);
  }
  return *this;
}

OwnedHandle::~OwnedHandle() {
  if (valid()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status OwnedHandle::close() {
  if (!valid()) return {};
  if (!CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, none)))) return last_error();
  return {};
}

}  // namespace vantorix::platform
