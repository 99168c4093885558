#pragma once

#include <cstddef>
#include <string>

#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "system_support/operation_progress.hpp"

namespace vantorix::release_channel {

enum class ExpectedBody {
  any,
  // A JSON document or a signature, neither of which is ever a web page. A captive portal
  // answers every request with its sign-in page; such a response fails as that, of kind
  // captive_portal, before its length or its contents are judged as the record's.
  record,
};

// The whole body of a GET, at most `cap` bytes. Only the URL's own scheme (http or https)
// is enabled for the request. `received`, if given, is in the downloading phase while the
// request runs and counts the body's bytes as they come, so that a silent host shows; it is
// back to waiting when the fetch returns.
Result<std::string> fetch_bounded(const ReleaseClient& client, const Url& url, std::size_t cap,
                                  ExpectedBody expected = ExpectedBody::any, ProgressSink* received = nullptr);

}  // namespace vantorix::release_channel
