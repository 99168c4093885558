#pragma once

// Fixtures that build what a test needs throw on a failure, which fails the calling test.

#include <stdexcept>
#include <utility>

#include "support/error.hpp"

namespace vantorix::testing {

template <class T>
T value_or_throw(Result<T> result) {
  if (!result.has_value()) throw std::runtime_error(result.error().to_string());
  return std::move(result).value();
}

inline void ok_or_throw(const Status& status) {
  if (!status.has_value()) throw std::runtime_error(status.error().to_string());
}

}  // namespace vantorix::testing
