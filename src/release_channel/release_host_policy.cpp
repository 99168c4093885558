#include "release_channel/release_host_policy.hpp"

#include <string>

#include "build_settings.hpp"

namespace vantorix::release_channel {

Status check_release_url(const Url& url, bool allow_test) {
  return check_release_url(url, allow_test, build_settings::release_host);
}

Status check_release_url(const Url& url, bool allow_test, std::string_view release_host) {
  const std::string scheme = url.scheme();
  if (allow_test) {
    if (scheme == "https" || scheme == "http") return {};
    return fail("release metadata must use HTTPS");
  }
  if (scheme != "https") return fail("release metadata must use HTTPS");
  const std::string host = url.host();
  if (url.has_host() && (host == release_host || host == "www." + std::string(release_host))) return {};
  return fail("untrusted release metadata host: " + host);
}

Result<Url> resolve_artifact_url(const Url& manifest_url, std::string_view url_text, bool allow_test) {
  return resolve_artifact_url(manifest_url, url_text, allow_test, build_settings::release_host);
}

Result<Url> resolve_artifact_url(const Url& manifest_url, std::string_view url_text, bool allow_test,
                                 std::string_view release_host) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(Url resolved, manifest_url.resolve(url_text), "resolve artifact URL");
  VTX_TRY(check_release_url(resolved, allow_test, release_host));
  // A manifest from the release host may not send a download to its www. form, nor back.
  if (!allow_test && (resolved.has_host() != manifest_url.has_host() || resolved.host() != manifest_url.host())) {
    return fail("artifact URL changed release host");
  }
  return resolved;
}

}  // namespace vantorix::release_channel
