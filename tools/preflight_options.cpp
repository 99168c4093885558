/*
 * Turns the command-line options shared by the release checks into the settings the preflight runs
 * with. A command first offers each option to the collector, which only stores text, and then
 * resolves the collected options once. Resolving fills the gaps from the build settings and the
 * system clock, checks the host and the time, and reads the published manifest if a web root was
 * given.
 */
#include "preflight_options.hpp"

#include <algorithm>

#include "build_settings.hpp"
#include "platform/clock.hpp"
#include "platform/whole_files.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

// A DNS name as the build's release host setting takes it: no scheme, port, path or user.
bool is_host_name(std::string_view host) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  };
  // The empty test has to come first, because front() and back() are undefined on an empty view.
  // "play.example" passes, while ".example", "Example" and "example:443" are refused.
  return !host.empty() && host.front() != '.' && host.back() != '.' && std::all_of(host.begin(), host.end(), allowed);
}

}  // namespace

// Values are stored unchecked, and a repeated option replaces the earlier value.
bool take_preflight_option(const std::string& option, const std::string& value, PreflightOptions& options) {
  if (option == "--release-host") {
    options.release_host = value;
  } else if (option == "--web-root") {
    options.web_root = value;
  } else if (option == "--now") {
    options.now = value;
  } else if (option == "--publisher-key") {
    options.publisher_keys = value;
  } else {
    return false;
  }
  return true;
}

std::filesystem::path published_manifest_path(const std::filesystem::path& web_root) {
  return web_root / "downloads" / "latest.json";
}

Result<std::optional<ReleaseManifest>> read_published_manifest(const std::filesystem::path& web_root) {
  const std::filesystem::path path = published_manifest_path(web_root);
  const std::string subject = "read the published manifest " + display_path(path);
  Result<std::string> bytes = platform::read_file(path);
  if (!bytes.has_value()) {
    // A missing file is a normal result, the state before the first release. Other read errors
    // must fail, or an unreadable manifest would look like an empty host.
    if (bytes.error().is_not_found()) return std::nullopt;
    return fail(std::move(bytes).error().context(subject));
  }
  VTX_ASSIGN_OR_RETURN_CONTEXT(ReleaseManifest manifest, parse_release_manifest(*bytes), subject);
  return manifest;
}

Result<PreflightSettings> resolve_preflight_settings(const PreflightOptions& options) {
  PreflightSettings settings;
  settings.release_host = options.release_host.value_or(build_settings::release_host);
  if (!is_host_name(settings.release_host)) {
    return fail("--release-host needs a lower-case host name without scheme, port or path: " + settings.release_host);
  }
  settings.publisher_keys = options.publisher_keys.value_or(build_settings::publisher_public_key);
  if (options.now.has_value()) {
    const std::optional<UtcTime> now = parse_utc_time(*options.now);
    if (!now.has_value()) return fail("--now needs a UTC time YYYY-MM-DDTHH:MM:SSZ: " + *options.now);
    settings.now = *now;
  } else {
    settings.now = platform::current_utc_time();
  }
  // Without a web root no file is read, and `published` keeps its initial value.
  if (options.web_root.has_value()) {
    VTX_ASSIGN_OR_RETURN(settings.published, read_published_manifest(*options.web_root));
  }
  return settings;
}

}  // namespace vantorix::tools
