#pragma once

#include <string_view>

#include "records/manifest.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

// The release host policy. `allow_test` admits http and https on any host.
Status check_release_url(const Url& url, bool allow_test);

// Resolves an artifact's url text against the manifest URL under the host policy.
Result<Url> resolve_artifact_url(const Url& manifest_url, std::string_view url_text, bool allow_test);

// The chunk index and the chunk store of a chunked artifact, resolved like its package.
struct ChunkUrls {
  Url index;
  Url store;
};
Result<ChunkUrls> resolve_chunk_urls(const Url& manifest_url, const ChunkedDelivery& chunks, bool allow_test);

// Where the store serves the chunk of `sha256_hex` (canonical hex): "HH/HEX" below it.
Result<Url> chunk_url(const Url& store, std::string_view sha256_hex);

}  // namespace vantorix::release_channel
