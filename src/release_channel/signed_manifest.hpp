#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/manifest.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "system_support/operation_progress.hpp"

namespace vantorix::release_channel {

struct TrustedManifest {
  ReleaseManifest manifest;
  Url manifest_url;
};

// "https://" + release host + "/downloads/latest.json".
std::string default_manifest_url();

// Where the manifest and its signature are fetched from, and whether it must be signed.
struct ManifestSource {
  // The default manifest URL when none is given.
  std::optional<std::string> manifest_url;
  // The manifest URL's own text followed by ".sig" when none is given.
  std::optional<std::string> signature_url;
  // Test mode: http and https on any host, and no signature is fetched or checked.
  bool allow_unsigned = false;
  // Follows each request as fetch_bounded's `received` does, when given.
  ProgressSink* received = nullptr;
};

// Tries the source's manifest URL; a failure's message begins
// "no trusted release manifest was available:".
Result<TrustedManifest> retrieve_release_manifest(const ReleaseClient& client, const ManifestSource& source);

// The manifest at `manifest_url_text` with its signature from `signature_url_text` (else
// the manifest URL's text followed by ".sig"); `allow_unsigned` as in ManifestSource.
Result<TrustedManifest> fetch_trusted_manifest(const ReleaseClient& client, std::string_view manifest_url_text,
                                               const std::optional<std::string>& signature_url_text,
                                               bool allow_unsigned, ProgressSink* received = nullptr);

// Strict Ed25519 over the exact manifest bytes with any of the built-in updater public keys.
Status verify_manifest_signature(std::string_view manifest_bytes, std::string_view signature);

}  // namespace vantorix::release_channel
