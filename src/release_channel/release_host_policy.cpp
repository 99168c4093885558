#include "release_channel/release_host_policy.hpp"

#include <string>

#include "build_settings.hpp"

namespace vantorix::release_channel {

Status check_release_url(const Url& url, bool allow_test) {
  const std::string scheme = url.scheme();
  if (allow_test) {
    if (scheme == "https" || scheme == "http") return {};
    return fail("release metadata must use HTTPS");
  }
  if (scheme != "https") return fail("release metadata must use HTTPS");
  const std::string host = url.host();
  const std::string release_host = build_settings::release_host;
  if (url.has_host() && (host == release_host || host == "www." + release_host)) return {};
  return fail("untrusted release metadata host: " + host);
}

namespace {

// `what` names the URL in the messages: "artifact URL", "chunk index URL"...
Result<Url> resolve_release_url(const Url& manifest_url, std::string_view url_text, bool allow_test,
                                const std::string& what) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(Url resolved, manifest_url.resolve(url_text), "resolve " + what);
  VTX_TRY(check_release_url(resolved, allow_test));
  // A manifest from the release host may not send a download to its www. form, nor back.
  if (!allow_test && (resolved.has_host() != manifest_url.has_host() || resolved.host() != manifest_url.host())) {
    return fail(what + " changed release host");
  }
  return resolved;
}

}  // namespace

Result<Url> resolve_artifact_url(const Url& manifest_url, std::string_view url_text, bool allow_test) {
  return resolve_release_url(manifest_url, url_text, allow_test, "artifact URL");
}

Result<ChunkUrls> resolve_chunk_urls(const Url& manifest_url, const ChunkedDelivery& chunks, bool allow_test) {
  VTX_ASSIGN_OR_RETURN(Url index, resolve_release_url(manifest_url, chunks.index_url, allow_test, "chunk index URL"));
  VTX_ASSIGN_OR_RETURN(Url store, resolve_release_url(manifest_url, chunks.store_url, allow_test, "chunk store URL"));
  // Chunk paths are appended to the store's path: a query or a fragment ending in "/" passes
  // the manifest's rule, yet would be dropped or taken for the path.
  if (store.has_query_or_fragment()) return fail("chunk store URL must end with \"/\"");
  return ChunkUrls{std::move(index), std::move(store)};
}

Result<Url> chunk_url(const Url& store, std::string_view sha256_hex) {
  return store.resolve(std::string(sha256_hex.substr(0, 2)) + "/" + std::string(sha256_hex));
}

}  // namespace vantorix::release_channel
