// refresh-expiry: signs the published manifest again with a new expiry. The packages stay as
// they are: their digests are in the manifest, which keeps every other field.

#include <nlohmann/json.hpp>

#include <iostream>

#include "command_options.hpp"
#include "commands.hpp"
#include "manifest_builder.hpp"
#include "platform/whole_files.hpp"
#include "preflight_options.hpp"
#include "private_key_file.hpp"
#include "release_channel/release_signature.hpp"
#include "system_support/display_path.hpp"
#include "web_root_writer.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// An `expires_in_days` of 0 means the option was not given, since parse_expiry_days accepts only 1
// to 3650.
struct RefreshRequest {
  fs::path web_root;
  fs::path key;
  std::uint64_t expires_in_days = 0;
  PreflightOptions preflight;
};

Result<RefreshRequest> parse_request(Arguments arguments) {
  RefreshRequest request;
  std::optional<std::string> web_root;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (i + 1 >= arguments.size()) return fail(option + " requires a value");
    const std::string& value = arguments[++i];
    if (option == "--web-root") {
      web_root = value;
    } else if (option == "--key") {
      request.key = value;
    } else if (option == "--expires-in") {
      VTX_ASSIGN_OR_RETURN(request.expires_in_days, parse_expiry_days(value));
    } else if (option == "--publisher-key" || !take_preflight_option(option, value, request.preflight)) {
      // --publisher-key is refused by name although take_preflight_option would accept it: it
      // concerns updater executables, and this command handles none.
      return fail("unexpected argument: " + option);
    }
  }
  if (!web_root.has_value() || request.key.empty() || request.expires_in_days == 0) {
    return fail("--web-root, --key and --expires-in are required");
  }
  request.web_root = *web_root;
  // Makes resolve_preflight_settings load the published manifest, which refresh requires.
  request.preflight.web_root = *web_root;
  return request;
}

// The published manifest's text with `expires` set: every other key keeps its value and place.
Result<std::string> with_expiry(const std::string& published, UtcTime expires) {
  // The ordered type keeps the keys in file order, where plain nlohmann::json would sort them by
  // name.
  nlohmann::ordered_json manifest;
  try {
    manifest = nlohmann::ordered_json::parse(published);
  } catch (const nlohmann::json::exception& error) {
    // The parser reports bad input by throwing, so the exception is turned into a failed Result
    // here, like the other errors.
    return fail(error.what());
  }
  if (!manifest.is_object()) return fail("the published manifest is not a JSON object");
  // Replaces an existing value in its place, or appends the key at the end if the manifest had no
  // expiry.
  manifest["expires"] = format_utc_time(expires);
  return manifest.dump(2);
}

Result<ReleaseManifest> refresh(const RefreshRequest& request, const PreflightSettings& settings) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string seed, read_private_key(request.key, KeyKind::release),
                               "read private key " + display_path(request.key));
  if (!settings.published.has_value()) {
    return fail("nothing is published in " + display_path(request.web_root) + ": publish a release first");
  }
  const fs::path manifest_path = published_manifest_path(request.web_root);
  // Reads the file again because the settings hold only the parsed record, while the edit works on
  // the JSON text itself.
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string published, platform::read_file(manifest_path),
                               "read " + display_path(manifest_path));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string text,
                               with_expiry(published, settings.now + std::chrono::days{request.expires_in_days}),
                               "read " + display_path(manifest_path));
  // Parses the edited text, not the old one, so the preflight judges the very content that is
  // signed and written next.
  VTX_ASSIGN_OR_RETURN(ReleaseManifest manifest, parse_release_manifest(text));
  VTX_TRY_CONTEXT(preflight_release(manifest, {}, settings), "validate the refreshed manifest");
  VTX_ASSIGN_OR_RETURN(const std::string signature, release_channel::sign_release_bytes(seed, text));
  // Only the manifest and its signature are written. Both change together, because the old
  // signature does not match the new text.
  VTX_TRY(place_signed_manifest(request.web_root, text, signature));
  return manifest;
}

}  // namespace

int refresh_expiry_command(Arguments arguments) {
  const Result<RefreshRequest> request = parse_request(arguments);
  if (!request.has_value()) return report_failure(request.error(), "vantorix-release refresh-expiry");
  const Result<PreflightSettings> settings = resolve_preflight_settings(request->preflight);
  if (!settings.has_value()) return report_failure(settings.error(), "vantorix-release refresh-expiry");
  const Result<ReleaseManifest> refreshed = refresh(*request, *settings);
  if (!refreshed.has_value()) return report_failure(refreshed.error(), "vantorix-release refresh-expiry");
  // A manifest without a sequence is shown as 0. The expiry needs no such fallback, as with_expiry
  // has just set it.
  std::cout << "refreshed release " << refreshed->release << " (sequence " << refreshed->sequence.value_or(0)
            << "): expires " << format_utc_time(*refreshed->expires) << "\n";
  return 0;
}

}  // namespace vantorix::tools
