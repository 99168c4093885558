#pragma once

#include <string_view>

#include "records/manifest.hpp"
#include "records/update_options.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

struct TrustedManifest {
  ReleaseManifest manifest;
  Url manifest_url;
};

// "https://" + release host + "/downloads/latest.json".
std::string default_manifest_url();

// Tries the manifest URL of the options (or the default); a failure's message begins
// "no trusted release manifest was available:".
Result<TrustedManifest> retrieve_release_manifest(const ReleaseClient& client, const UpdateOptions& options);

Result<TrustedManifest> fetch_trusted_manifest(const ReleaseClient& client, std::string_view manifest_url_text,
                                               const UpdateOptions& options);

// Strict Ed25519 over the exact manifest bytes with any of the built-in updater public keys.
Status verify_manifest_signature(std::string_view manifest_bytes, std::string_view signature);

}  // namespace vantorix::release_channel
