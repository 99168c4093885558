#include "release_channel/signed_manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "harness/release_host.hpp"
#include "harness/test_signing.hpp"
#include "release_channel/release_signature.hpp"
#include "support/key_id.hpp"
#include "support/hex.hpp"

// The test build trusts the release host "localhost" and the test release key.
namespace vantorix::release_channel {
namespace {

using ::testing::StartsWith;
using vantorix::testing::HostResponse;
using vantorix::testing::ReleaseHost;
using vantorix::testing::sign_with_test_key;

const std::string manifest_text = R"({
  "schema_version": 1,
  "release": "2024.3",
  "artifacts": [{"platform": "windows-x64", "filename": "game.zip", "url": "game.zip", "size": 10,
                 "sha256": ")" + std::string(64, 'a') + R"("}]
})";

std::vector<std::string> targets(const ReleaseHost& host) {
  std::vector<std::string> seen;
  for (const auto& request : host.requests()) seen.push_back(request.target);
  return seen;
}

ManifestSource source_at(const std::string& manifest_url) {
  ManifestSource source;
  source.manifest_url = manifest_url;
  return source;
}

class SignedManifest : public ::testing::Test {
 protected:
  void publish(const std::string& manifest, const std::string& signature) {
    host.write_file("/downloads/latest.json", manifest);
    host.write_file("/downloads/latest.json.sig", signature);
  }

  // The retrieval's outcome: the release it trusted, or its failure message.
  std::string retrieve(const ManifestSource& source) {
    Result<TrustedManifest> trusted = retrieve_release_manifest(client, source);
    if (!trusted.has_value()) return trusted.error().to_string();
    return "release " + trusted->manifest.release + " from " + trusted->manifest_url.text();
  }
  std::string retrieve() { return retrieve(source); }

  // The failure message for one candidate line.
  std::string refused(const std::string& chain) const {
    return "no trusted release manifest was available:\n" + manifest_url + ": " + chain;
  }

  ReleaseHost host;
  ReleaseClient client = build_release_client().value();
  std::string manifest_url = host.url("/downloads/latest.json");
  ManifestSource source = source_at(manifest_url);
};

TEST_F(SignedManifest, DefaultManifestUrlIsOnTheReleaseHost) {
  EXPECT_EQ(default_manifest_url(), "https://localhost:" VANTORIX_TEST_RELEASE_PORT "/downloads/latest.json");
}

TEST_F(SignedManifest, SignedManifestIsVerifiedThenParsed) {
  publish(manifest_text, sign_with_test_key(manifest_text));
  EXPECT_EQ(retrieve(), "release 2024.3 from " + manifest_url);
  EXPECT_EQ(targets(host), (std::vector<std::string>{"/downloads/latest.json", "/downloads/latest.json.sig"}));
}

TEST_F(SignedManifest, EveryFlawOfManifestOrSignatureRefusesTheCandidate) {
  const std::string signature = sign_with_test_key(manifest_text);
  const std::string invalid = "release manifest signature is invalid: Ed25519 signature verification failed; this "
                              "updater trusts keys " + key_id_list(build_settings::updater_public_key);
  std::string one_byte_changed = manifest_text;
  one_byte_changed[one_byte_changed.find("2024.3")] = '3';
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string chain;
  };
  const std::vector<Case> cases = {
      {"signature with a line feed", [&] { publish(manifest_text, signature + "\n"); },
       "manifest signature must be 64 bytes"},
      {"signature in hexadecimal",
       [&] { publish(manifest_text, hex_lower(std::as_bytes(std::span(signature)))); },
       "manifest signature must be 64 bytes"},
      {"one manifest byte changed", [&] { publish(one_byte_changed, signature); }, invalid},
      {"white space added", [&] { publish(manifest_text + " ", signature); }, invalid},
      {"S plus the group order", [&] { publish(manifest_text, testing::with_non_canonical_s(signature)); }, invalid},
      {"small-order R", [&] { publish(manifest_text, testing::with_small_order_r(signature)); }, invalid},
      {"signed bytes that are no manifest", [&] { publish("[1, 2]", sign_with_test_key("[1, 2]")); },
       "parse release manifest JSON: "},
      {"manifest missing", [&] { host.write_file("/downloads/latest.json.sig", signature); },
       "download release manifest: server rejected request: HTTP status 404"},
      {"signature missing", [&] { host.write_file("/downloads/latest.json", manifest_text); },
       "download release manifest signature: server rejected request: HTTP status 404"},
      {"manifest over its cap",
       [&] {
         publish(manifest_text, signature);
         host.set_response("/downloads/latest.json", HostResponse{.body = std::string(1'000'001, ' ')});
       },
       "download release manifest: response exceeds size limit"},
      {"signature over its cap",
       [&] {
         publish(manifest_text, signature);
         host.set_response("/downloads/latest.json.sig",
                           HostResponse{.body = std::string(1025, 's'), .omit_content_length = true});
       },
       "download release manifest signature: read response: response exceeds size limit"},
      {"redirected manifest",
       [&] {
         publish(manifest_text, signature);
         host.set_response("/downloads/latest.json",
                           HostResponse{.status = 302, .body = "moved", .headers = {{"Location", "/elsewhere.json"}}});
       },
       invalid},
  };
  for (const Case& c : cases) {
    host.clear_responses();
    std::filesystem::remove_all(host.file_path("/downloads"));
    c.arrange();
    const std::string outcome = retrieve();
    if (c.chain.ends_with(": ")) {
      EXPECT_THAT(outcome, StartsWith(refused(c.chain))) << c.name;
    } else {
      EXPECT_EQ(outcome, refused(c.chain)) << c.name;
    }
  }
  // The redirect was returned, never followed.
  EXPECT_TRUE(host.requests_for("/elsewhere.json").empty());
}

// A captive portal answers with its sign-in page whatever is asked for: that is what the
// failure says and what its kind tells, rather than a bad signature or a size limit.
TEST_F(SignedManifest, ASignInPageInsteadOfManifestOrSignatureIsACaptivePortal) {
  const std::string signature = sign_with_test_key(manifest_text);
  const std::string page = "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>" +
                           std::string(3000, '.') + "</body></html>";
  const std::string short_page = "\n<html><body>Accept the terms</body></html>";
  const std::vector<std::pair<std::string, std::string>> html_type = {{"Content-Type", "Text/HTML; charset=UTF-8"}};
  const std::string by_type = "response is a web page (text/html) instead of a release record";
  const std::string by_body = "response is a web page (its body opens like HTML) instead of a release record";
  struct Case {
    const char* name;
    std::string target;
    HostResponse response;
    std::string chain;
    FailureKind kind;
  };
  const std::vector<Case> cases = {
      {"manifest as an HTML page", "/downloads/latest.json", {.body = page, .headers = html_type},
       "download release manifest: " + by_type, FailureKind::captive_portal},
      // Longer than a signature may be, and announced so: the type is judged before the length.
      {"signature as an HTML page", "/downloads/latest.json.sig", {.body = page, .headers = html_type},
       "download release manifest signature: " + by_type, FailureKind::captive_portal},
      {"signature page without a type or length", "/downloads/latest.json.sig",
       {.body = page, .omit_content_length = true}, "download release manifest signature: " + by_body,
       FailureKind::captive_portal},
      {"short manifest page without a type", "/downloads/latest.json", {.body = short_page},
       "download release manifest: " + by_body, FailureKind::captive_portal},
      {"short signature page without a type", "/downloads/latest.json.sig", {.body = short_page},
       "download release manifest signature: " + by_body, FailureKind::captive_portal},
      // A host's own error page stays the refusal it is.
      {"HTML error page", "/downloads/latest.json", {.status = 404, .body = page, .headers = html_type},
       "download release manifest: server rejected request: HTTP status 404", FailureKind::unknown},
  };
  for (const Case& c : cases) {
    host.clear_responses();
    publish(manifest_text, signature);
    host.set_response(c.target, c.response);
    const Result<TrustedManifest> trusted = retrieve_release_manifest(client, source);
    ASSERT_FALSE(trusted.has_value()) << c.name;
    EXPECT_EQ(trusted.error().to_string(), refused(c.chain)) << c.name;
    EXPECT_EQ(trusted.error().kind(), c.kind) << c.name;
  }
}

TEST_F(SignedManifest, SignatureUrlIsTheManifestTextPlusSigAfterAnyQuery) {
  host.write_file("/downloads/latest.json", manifest_text);
  host.set_response("/downloads/latest.json?channel=beta.sig", HostResponse{.body = sign_with_test_key(manifest_text)});
  source.manifest_url = manifest_url + "?channel=beta";
  EXPECT_EQ(retrieve(), "release 2024.3 from " + manifest_url + "?channel=beta");
  EXPECT_EQ(targets(host),
            (std::vector<std::string>{"/downloads/latest.json?channel=beta", "/downloads/latest.json?channel=beta.sig"}));
}

TEST_F(SignedManifest, SignatureOverrideIsUsedUnderTheSamePolicy) {
  host.write_file("/downloads/latest.json", manifest_text);
  host.write_file("/signatures/latest.sig", sign_with_test_key(manifest_text));
  source.signature_url = host.url("/signatures/latest.sig");
  EXPECT_EQ(retrieve(), "release 2024.3 from " + manifest_url);
  EXPECT_EQ(targets(host), (std::vector<std::string>{"/downloads/latest.json", "/signatures/latest.sig"}));

  const std::string port = std::to_string(host.port());
  struct Case {
    std::string signature_url;
    std::string chain;
  };
  for (const Case& c : {Case{"https://127.0.0.1:" + port + "/signatures/latest.sig", "untrusted release metadata host: 127.0.0.1"},
                        Case{"http://localhost:" + port + "/signatures/latest.sig", "release metadata must use HTTPS"},
                        Case{"https://local host/latest.sig", "parse signature URL: Bad hostname"}}) {
    source.signature_url = c.signature_url;
    EXPECT_EQ(retrieve(), refused(c.chain)) << c.signature_url;
  }
}

TEST_F(SignedManifest, ManifestUrlMustParseAndPassThePolicy) {
  host.set_response("/", HostResponse{.body = manifest_text});
  struct Case {
    std::string url;
    std::string chain;
  };
  for (const Case& c : {Case{"https://local host/latest.json", "parse manifest URL: Bad hostname"},
                        Case{"http://localhost/latest.json", "release metadata must use HTTPS"},
                        Case{"https://other.test/latest.json", "untrusted release metadata host: other.test"},
                        // Appending ".sig" after a bare port makes no URL.
                        Case{host.base_url(), "parse signature URL: Port number was not a decimal number between 0 and 65535"}}) {
    source.manifest_url = c.url;
    EXPECT_EQ(retrieve(), "no trusted release manifest was available:\n" + c.url + ": " + c.chain) << c.url;
  }
  EXPECT_EQ(targets(host), std::vector<std::string>{"/"});  // only the last candidate got as far as a request
}

TEST_F(SignedManifest, UnsignedTestManifestsComeFromAnyHostWithoutASignature) {
  ReleaseHost plain({.plain_http = true});
  plain.write_file("/latest.json", manifest_text);
  ManifestSource unsigned_source = source_at(plain.url("/latest.json"));
  unsigned_source.signature_url = plain.url("/latest.json.sig");  // not used without signatures
  unsigned_source.allow_unsigned = true;
  EXPECT_EQ(retrieve(unsigned_source), "release 2024.3 from " + plain.url("/latest.json"));
  EXPECT_EQ(targets(plain), std::vector<std::string>{"/latest.json"});
}

TEST_F(SignedManifest, VerificationUsesTheBuiltInKeys) {
  EXPECT_TRUE(verify_manifest_signature(manifest_text, sign_with_test_key(manifest_text)).has_value());
  EXPECT_TRUE(verify_manifest_signature(manifest_text, testing::sign_with_second_test_key(manifest_text)).has_value());
  const std::string invalid = "release manifest signature is invalid: Ed25519 signature verification failed; this "
                              "updater trusts keys " + key_id_list(build_settings::updater_public_key);
  EXPECT_EQ(verify_manifest_signature(manifest_text, sign_with_test_key(manifest_text + "x")).error().to_string(),
            invalid);
  const ReleaseKeyPair unlisted = generate_release_key_pair().value();
  EXPECT_EQ(verify_manifest_signature(manifest_text, sign_release_bytes(unlisted.seed_hex, manifest_text).value())
                .error()
                .to_string(),
            invalid);
}

}  // namespace
}  // namespace vantorix::release_channel
