#pragma once

#include <string_view>

#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

// The release host policy. `allow_test` admits http and https on any host.
Status check_release_url(const Url& url, bool allow_test);

// Resolves an artifact's url text against the manifest URL under the host policy.
Result<Url> resolve_artifact_url(const Url& manifest_url, std::string_view url_text, bool allow_test);

}  // namespace vantorix::release_channel
