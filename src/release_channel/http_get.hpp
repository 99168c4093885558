#pragma once

// The one GET request of the release channel, shared by the bounded fetch and the package
// download: it applies the client's settings and streams the response to a reader.

#include <expected>

#include "release_channel/client_limits.hpp"
#include "release_channel/http_response.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

// Sends a GET for `url` under a release client's limits and hands the response to `reader`;
// returns when the body has ended, the reader stopped, or the request failed. The connection
// is closed on return.
std::expected<void, GetFailure> perform_get(const ClientLimits& limits, const Url& url, ResponseReader& reader);

// Builds a request handle with every client setting once, without sending anything.
// Failure: the client library's message.
Status try_client_settings(const ClientLimits& limits);

}  // namespace vantorix::release_channel
