#pragma once

// The one owner of an open system handle: a file descriptor, or a handle where the system
// gives those. Moving hands the handle on; the last owner closes it.

#include <cstdint>
#include <utility>

#include "support/error.hpp"

namespace vantorix::platform {

class OwnedHandle {
 public:
  // A file descriptor or a system handle, -1 for none.
  using Native = std::intptr_t;
  static constexpr Native none = -1;

  OwnedHandle() = default;
  explicit OwnedHandle(Native handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, none)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle();

  bool valid() const { return handle_ != none; }
  Native get() const { return handle_; }
  // Closes the handle now and reports the system's failure; afterwards it is released
  // either way. Nothing to do when none is held.
  Status close();

 private:
  Native handle_ = none;
};

}  // namespace vantorix::platform
