#pragma once

#include <chrono>

namespace vantorix::release_channel {

// Time limits of the release client. The shipped program always uses the defaults.
struct ClientLimits {
  std::chrono::seconds connect{15};
  // No byte for this long ends a request, while waiting for the response and for each read.
  std::chrono::seconds response{900};
};

}  // namespace vantorix::release_channel
