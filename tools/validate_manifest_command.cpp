/*
 * Checks a release manifest on disk and prints what it announces. The arguments become a
 * ValidateRequest. validate_release then reads the file once, so the signature check and the
 * parser judge the same bytes, and runs the preflight on the parsed result. Printing starts after
 * all of that has passed, so a refused manifest leaves standard output empty, its error on
 * standard error and an exit status of 1.
 */
#include <iostream>
#include <string>

#include "command_options.hpp"
#include "support/key_id.hpp"
#include "platform/whole_files.hpp"
#include "preflight_options.hpp"
#include "records/manifest.hpp"
#include "release_channel/release_signature.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

constexpr std::string_view usage = "validate-manifest FILE [--public-key HEX[,HEX...]] [--release-host HOST] "
                                   "[--web-root DIR] [--now YYYY-MM-DDTHH:MM:SSZ]";

struct ValidateRequest {
  std::filesystem::path file;
  std::optional<std::string> public_keys;
  PreflightOptions preflight;
};

std::optional<ValidateRequest> parse_request(Arguments arguments) {
  ValidateRequest request;
  const std::optional<std::filesystem::path> file =
      parse_file_and_options(arguments, [&](const std::string& option, const std::string& value) {
        if (option == "--public-key") {
          request.public_keys = value;
          return true;
        }
        // The name is tested before the shared preflight parser sees it, so --publisher-key is
        // refused here whatever that parser accepts.
        return option != "--publisher-key" && take_preflight_option(option, value, request.preflight);
      });
  if (!file.has_value()) return std::nullopt;
  request.file = *file;
  return request;
}

// The key that verifies FILE.sig.
Result<std::string> check_signature(const ValidateRequest& request, const std::string& bytes) {
  std::filesystem::path signature_path = request.file;
  // Appends to the whole file name, so latest.json leads to latest.json.sig; replacing the
  // extension would lose ".json".
  signature_path += ".sig";
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string signature, platform::read_file(signature_path),
                               "read " + quoted_literal(display_path(signature_path)));
  VTX_TRY(release_channel::verify_release_signature(*request.public_keys, bytes, signature, "--public-key gives keys"));
  // The dereference relies on the check just above having passed for the same keys, bytes and
  // signature.
  return *release_channel::verifying_release_key(*request.public_keys, bytes, signature);
}

struct ValidatedRelease {
  ReleaseManifest manifest;
  std::optional<std::string> signing_key;  // with --public-key: the key that verified it
};

Result<ValidatedRelease> validate_release(const ValidateRequest& request) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string bytes, platform::read_file(request.file), "read release manifest");
  std::optional<std::string> signing_key;
  if (request.public_keys.has_value()) {
    // The signature covers the bytes as read, so it is judged before parsing, and a bad one is
    // reported ahead of a JSON error.
    VTX_ASSIGN_OR_RETURN(signing_key, check_signature(request, bytes));
  }
  VTX_ASSIGN_OR_RETURN_CONTEXT(ReleaseManifest manifest, parse_release_manifest(bytes), "parse release manifest JSON");
  VTX_ASSIGN_OR_RETURN(const PreflightSettings settings, resolve_preflight_settings(request.preflight));
  VTX_TRY(preflight_release(manifest, {}, settings));
  return ValidatedRelease{std::move(manifest), std::move(signing_key)};
}

// Takes a manifest that validate_release has returned: the selected artifact and the sequence are
// dereferenced here without a test.
void print_release(const ReleaseManifest& manifest) {
  // The preflight chose it.
  const ReleaseArtifact artifact = *select_release_artifact(manifest.artifacts, release_platform);
  std::cout << "release: " << manifest.release << "\n"
            << "sequence: " << *manifest.sequence << "\n"
            << "filename: " << artifact.filename << "\n"
            << "url: " << artifact.url << "\n"
            << "size: " << artifact.size << "\n"
            << "sha256: " << artifact.sha256 << "\n";
  if (artifact.payload) {
    std::cout << "payload executable: " << artifact.payload->executable << "\n"
              << "payload tree_sha256: " << artifact.payload->tree_sha256 << "\n";
  }
  if (manifest.updater_version) std::cout << "updater version: " << *manifest.updater_version << "\n";
  if (manifest.expires) std::cout << "expires: " << format_utc_time(*manifest.expires) << "\n";
}

}  // namespace

int validate_manifest_command(Arguments arguments) {
  const std::optional<ValidateRequest> request = parse_request(arguments);
  if (!request.has_value()) return usage_error(usage);
  const Result<ValidatedRelease> release = validate_release(*request);
  if (!release.has_value()) {
    std::cerr << release.error().to_string() << "\n";
    return 1;
  }
  print_release(release->manifest);
  // The key is empty unless --public-key was given, so without that option success says nothing
  // about a signature.
  if (release->signing_key) std::cout << "signature: valid, by key " << key_id(*release->signing_key) << "\n";
  return 0;
}

}  // namespace vantorix::tools
