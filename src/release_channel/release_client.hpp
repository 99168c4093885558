#pragma once

#include "release_channel/client_limits.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

class ReleaseClient;

// Failure: "build HTTPS client" above the client library's message.
Result<ReleaseClient> build_release_client(ClientLimits limits = {});

// The HTTPS client of one update check: no redirects followed, fixed user agent, no added
// headers, the system's certificate verification (or only the CA bundle fixed at build time).
// Every request runs on a connection of its own, so requests may be made from any thread,
// also at the same time. Only build_release_client makes one.
class ReleaseClient {
 public:
  const ClientLimits& limits() const { return limits_; }

 private:
  friend Result<ReleaseClient> build_release_client(ClientLimits limits);
  explicit ReleaseClient(ClientLimits limits) : limits_(limits) {}

  ClientLimits limits_;
};

}  // namespace vantorix::release_channel
