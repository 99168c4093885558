#include "release_channel/signed_manifest.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "release_channel/fetch_bounded.hpp"
#include "release_channel/release_host_policy.hpp"
#include "release_channel/release_signature.hpp"

namespace vantorix::release_channel {
namespace {

constexpr std::size_t manifest_cap = 1'000'000;
constexpr std::size_t signature_cap = 1'024;
// A release is published by two renames, the signature's and then the manifest's, so for a
// moment the host can serve a manifest with the other one's signature. Once that long
// after an invalid signature both are fetched again.
constexpr std::chrono::milliseconds signature_retry_pause{1500};

Result<std::string> fetch_manifest_bytes(const ReleaseClient& client, const Url& manifest_url,
                                         ProgressSink* received) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::string bytes,
                               fetch_bounded(client, manifest_url, manifest_cap, ExpectedBody::record, received),
                               "download release manifest");
  return bytes;
}

Result<std::string> fetch_signature_bytes(const ReleaseClient& client, const Url& signature_url,
                                          ProgressSink* received) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::string bytes,
                               fetch_bounded(client, signature_url, signature_cap, ExpectedBody::record, received),
                               "download release manifest signature");
  return bytes;
}

bool is_invalid_signature(const Error& error) {
  const std::vector<std::string> chain = error.chain();
  return !chain.empty() && chain.front() == invalid_release_signature_phrase;
}

}  // namespace

std::string default_manifest_url() {
  return std::string("https://") + build_settings::release_authority() + "/downloads/latest.json";
}

Result<TrustedManifest> retrieve_release_manifest(const ReleaseClient& client, const ManifestSource& source) {
  const std::vector<std::string> candidates = {source.manifest_url.value_or(default_manifest_url())};
  std::string lines;
  // What the player can do is what the candidates' failures say; the last one speaks for all.
  FailureKind kind = FailureKind::unknown;
  for (const std::string& candidate : candidates) {
    Result<TrustedManifest> trusted =
        fetch_trusted_manifest(client, candidate, source.signature_url, source.allow_unsigned, source.received);
    if (trusted.has_value()) return trusted;
    lines += "\n" + candidate + ": " + trusted.error().to_string();
    kind = trusted.error().kind();
  }
  return fail(Error::message("no trusted release manifest was available:" + lines).with_kind(kind));
}

Result<TrustedManifest> fetch_trusted_manifest(const ReleaseClient& client, std::string_view manifest_url_text,
                                               const std::optional<std::string>& signature_url_text,
                                               bool allow_unsigned, ProgressSink* received) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(Url manifest_url, Url::parse(manifest_url_text), "parse manifest URL");
  VTX_TRY(check_release_url(manifest_url, allow_unsigned));
  VTX_ASSIGN_OR_RETURN(std::string manifest_bytes, fetch_manifest_bytes(client, manifest_url, received));

  if (!allow_unsigned) {
    // The signature is named by the manifest URL's own text, so a query or fragment of it
    // is followed directly by ".sig". Appending can still make an unparsable URL (after a
    // bare port, say), which is reported like an unparsable override.
    const std::string signature_text = signature_url_text.value_or(std::string(manifest_url_text) + ".sig");
    VTX_ASSIGN_OR_RETURN_CONTEXT(const Url signature_url, Url::parse(signature_text), "parse signature URL");
    // The signature always comes over HTTPS from the release host or its www. form.
    VTX_TRY(check_release_url(signature_url, false));
    VTX_ASSIGN_OR_RETURN(std::string signature, fetch_signature_bytes(client, signature_url, received));
    Status verified = verify_manifest_signature(manifest_bytes, signature);
    if (!verified.has_value() && is_invalid_signature(verified.error())) {
      std::this_thread::sleep_for(signature_retry_pause);
      VTX_ASSIGN_OR_RETURN(manifest_bytes, fetch_manifest_bytes(client, manifest_url, received));
      VTX_ASSIGN_OR_RETURN(signature, fetch_signature_bytes(client, signature_url, received));
      verified = verify_manifest_signature(manifest_bytes, signature);
    }
    VTX_TRY(verified);
  }

  VTX_ASSIGN_OR_RETURN_CONTEXT(ReleaseManifest manifest, parse_release_manifest(manifest_bytes),
                               "parse release manifest JSON");
  return TrustedManifest{std::move(manifest), std::move(manifest_url)};
}

Status verify_manifest_signature(std::string_view manifest_bytes, std::string_view signature) {
  return verify_release_signature(build_settings::updater_public_key, manifest_bytes, signature,
                                  "this updater trusts keys");
}

}  // namespace vantorix::release_channel
