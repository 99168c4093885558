#pragma once

// What a GET request of the release channel gives: the response head, the reader that takes
// the response while it arrives, and how a request can fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Statuses 400 to 599, which the release channel treats as a refusal.
bool is_rejected_status(long status);
// The client's text for such a status, e.g. "HTTP status 404".
Error status_error(long status);

}  // namespace vantorix::release_channel
