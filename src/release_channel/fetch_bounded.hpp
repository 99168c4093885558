#pragma once

#include <cstddef>
#include <string>

#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

// The whole body of a GET, at most `cap` bytes. Only the URL's own scheme (http or https)
// is enabled for the request.
Result<std::string> fetch_bounded(const ReleaseClient& client, const Url& url, std::size_t cap);

}  // namespace vantorix::release_channel
