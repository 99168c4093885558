#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

// Time limits of the release client. The shipped program always uses the defaults.
struct ClientLimits {
  std::chrono::seconds connect{15};
  // No byte for this long ends a request, while waiting for the response and for each read.
  std::chrono::seconds response{900};
};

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

// The release host policy. `allow_test` admits http and https on any host.
Status check_release_url(const Url& url, bool allow_test);

// Resolves an artifact's url text against the manifest URL under the host policy.
Result<Url> resolve_artifact_url(const Url& manifest_url, std::string_view url_text, bool allow_test);

// The whole body of a GET, at most `cap` bytes. Only the URL's own scheme (http or https)
// is enabled for the request.
Result<std::string> fetch_bounded(const ReleaseClient& client, const Url& url, std::size_t cap);

}  // namespace vantorix::release_channel
