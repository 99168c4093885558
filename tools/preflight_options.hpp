#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "release_preflight.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

// The options every command that checks a release shares:
//   --release-host HOST      the host players fetch it from (default: this build's release host)
//   --web-root DIR           the host's web root, whose downloads/latest.json is the published release
//   --now YYYY-MM-DDTHH:MM:SSZ  the clock the expiry is judged by (default: this machine's)
//   --publisher-key HEX[,HEX...]  the keys updater executables are signed with (default: this build's)
struct PreflightOptions {
  std::optional<std::string> release_host;
  std::optional<std::filesystem::path> web_root;
  std::optional<std::string> now;
  std::optional<std::string> publisher_keys;
};

inline constexpr std::string_view preflight_usage =
    "[--release-host HOST] [--web-root DIR] [--now YYYY-MM-DDTHH:MM:SSZ] [--publisher-key HEX[,HEX...]]";

// Takes `option` and its value when it is one of the options above; false otherwise.
bool take_preflight_option(const std::string& option, const std::string& value, PreflightOptions& options);

// The published manifest below a web root, none when there is no file yet.
Result<std::optional<ReleaseManifest>> read_published_manifest(const std::filesystem::path& web_root);
std::filesystem::path published_manifest_path(const std::filesystem::path& web_root);

// The settings the options name, with the published manifest read. Failures name the option.
Result<PreflightSettings> resolve_preflight_settings(const PreflightOptions& options);

}  // namespace vantorix::tools
