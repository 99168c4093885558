#pragma once

// The one GET request of the release channel, shared by the bounded fetch and the package
// download: it applies the client's settings and streams the response to a reader.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "release_channel/client_limits.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

struct ResponseHead {
  long status = 0;
  // The announced exact body length, when the response has one.
  std::optional<std::uint64_t> content_length;
  // The media type of Content-Type in lower case, without its parameters; empty when the
  // response names none.
  std::string media_type{};
};

// Receives one response while it arrives.
class ResponseReader {
 public:
  // Called once, when the final response head has arrived and before any body byte is
  // read. A failure ends the request and is returned as it is.
  virtual Status on_head(const ResponseHead& head) = 0;
  // Takes what it wants of a piece of the body and tells whether to read on; false ends the
  // request at once as a success. A failure ends the request and is returned as it is.
  virtual Result<bool> on_body(std::string_view bytes) = 0;

 protected:
  ~ResponseReader() = default;
};

struct GetFailure {
  enum class Stage {
    request,  // no response head arrived: connection, TLS, time limit, refused protocol
    body,     // the body could not be read to its end after the head arrived
    reader,   // the reader refused the response
  };
  Stage stage;
  Error error;
};

// Sends a GET for `url` under a release client's limits and hands the response to `reader`;
// returns when the body has ended, the reader stopped, or the request failed. The connection
// is closed on return.
std::expected<void, GetFailure> perform_get(const ClientLimits& limits, const Url& url, ResponseReader& reader);

// A connection kept open from one request to the next on the same thread, for runs of small
// requests to one host that would otherwise spend more time on TLS handshakes than on their
// bodies. Each request gets every client setting afresh; only the open connection, and the
// TLS session, carry over. A request that ends early or fails closes it, and the next one
// connects again.
class HttpConnection {
 public:
  HttpConnection();
  HttpConnection(HttpConnection&&) noexcept;
  HttpConnection& operator=(HttpConnection&&) noexcept;
  ~HttpConnection();

  // perform_get on this connection; the connection stays open on return.
  std::expected<void, GetFailure> get(const ClientLimits& limits, const Url& url, ResponseReader& reader);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Statuses 400 to 599, which the release channel treats as a refusal.
bool is_rejected_status(long status);
// The client's text for such a status, e.g. "HTTP status 404".
Error status_error(long status);

// Builds a request handle with every client setting once, without sending anything.
// Failure: the client library's message.
Status try_client_settings(const ClientLimits& limits);

}  // namespace vantorix::release_channel
