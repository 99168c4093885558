#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "records/manifest.hpp"
#include "support/error.hpp"
#include "support/utc_time.hpp"

namespace vantorix::tools {

// The local files behind a manifest's windows-x64 artifacts, where the command has them.
struct ReleaseFiles {
  // The ZIP package, or the chunk index when the index is the artifact.
  std::optional<std::filesystem::path> game_package;
  // The chunk index of a chunked artifact (the same file as game_package when it is the artifact).
  std::optional<std::filesystem::path> chunk_index;
  std::optional<std::filesystem::path> updater;
};

// What a release is checked against before it is written or published.
struct PreflightSettings {
  // The host the manifest is served from, as https://HOST/downloads/latest.json.
  std::string release_host;
  // The clock the expiry is judged by.
  UtcTime now;
  // The manifest already published on that host, when known.
  std::optional<ReleaseManifest> published;
  // The publisher keys that the updaters trust (64 hex characters each, separated by commas).
  std::string publisher_keys;
};

// Runs the updater's own checks on a release before any player's updater does, in the order
// the updater meets them: the manifest rules (expiry included, by `settings.now`), the
// windows-x64 package, every artifact and chunk URL under the host policy of the release
// host, the release order against the published manifest, then the files: the package's
// layout (its entry names, one payload directory, the game executable where the updater looks
// for it, the payload digest), the chunk index (read by the updater's reader, the one the
// manifest names, of the manifest's tree; an index that is the artifact is checked instead of
// a package) and the updater executable. The first failure says what is wrong and what
// to do.
Status preflight_release(const ReleaseManifest& manifest, const ReleaseFiles& files,
                         const PreflightSettings& settings);

// The checks that need the package alone (its layout, as above), for an artifact that may
// carry an Electron-tree descriptor, whose digest is not compared here. Returns the tree
// digest of the payload as the updater extracts it.
Result<std::string> preflight_package(const std::filesystem::path& package,
                                      const std::optional<ElectronTree>& electron_tree);

// The updater's expiry rule by the clock `now`, with what to do when the manifest has expired.
Status check_release_expiry(const ReleaseManifest& manifest, UtcTime now);

// The URL the updater reads the manifest from on `release_host`.
std::string production_manifest_url(const std::string& release_host);

}  // namespace vantorix::tools
