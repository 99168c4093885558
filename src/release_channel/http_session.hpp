#pragma once

// Many GET requests to one host at once, from several threads, over as few connections as
// the host allows: a host that offers HTTP/2 carries them all as streams of one connection,
// any other gets up to a fixed number of HTTP/1.1 connections, kept open between requests.

#include <cstddef>
#include <expected>
#include <memory>

#include "release_channel/client_limits.hpp"
#include "release_channel/http_response.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

class HttpSession {
 public:
  // Starts the session's network thread. `max_connections`: the most connections it opens to
  // a host that cannot multiplex. Failure: the client library's message.
  static Result<std::shared_ptr<HttpSession>> start(std::size_t max_connections);
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  // Ends the network thread; every request must have returned.
  ~HttpSession();

  // perform_get, with every client setting applied to this request alone, run on the
  // session's network thread while the calling thread waits: `reader` is called from there.
  // Any number of threads may call it at once.
  std::expected<void, GetFailure> get(const ClientLimits& limits, const Url& url, ResponseReader& reader);

  struct Network;

 private:
  explicit HttpSession(std::unique_ptr<Network> network);
  std::unique_ptr<Network> network_;
};

}  // namespace vantorix::release_channel
