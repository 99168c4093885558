/*
 * Builds update-check values for tests out of fixed literals. One ReleaseArtifact serves both as
 * the manifest's only artifact and as the one chosen for this machine, so the two agree in size
 * and names. The URLs are parsed and the client is built on each call, and value() expects these
 * to succeed. An updater update comes from a function of its own, since the check itself leaves
 * that field empty.
 */
#pragma once

// Update check results as a test needs them, without network or disk.

#include <optional>
#include <string>

#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/semver.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::testing {

// A check of release 2026.12 for /games/Vantorix: a 123,456,789-byte package that still
// has to be installed, nothing installed yet, no updater update.
inline update_check::UpdateCheck sample_update_check() {
  const ReleaseArtifact game{"windows-x64", "game-windows-x64.zip", "game-windows-x64.zip", 123'456'789,
                             std::string(64, 'a'), std::nullopt, std::nullopt};
  ReleaseManifest manifest;
  manifest.schema_version = 2;
  manifest.sequence = 7;
  manifest.release = "2026.12";
  manifest.artifacts = {game};
  manifest.updater_version = "0.6.0";
  // The initializers have to stay in the order in which UpdateCheck declares its members, as C++
  // requires. The manifest is moved out of here and must not be read afterwards.
  return update_check::UpdateCheck{
      .manifest = std::move(manifest),
      .manifest_url = release_channel::Url::parse("https://localhost/downloads/latest.json").value(),
      .artifact = game,
      .artifact_url = release_channel::Url::parse("https://localhost/downloads/game-windows-x64.zip").value(),
      .locations = {"/games/Vantorix", "/state", "/state/install-receipt.json",
                    {"/local/VantorixUpdater", "/local/VantorixUpdater/VantorixUpdater.exe",
                     "/local/VantorixUpdater/self-updates"}},
      .receipt = std::nullopt,
      .installed_release = std::nullopt,
      .installed_tree_sha256 = std::nullopt,
      .installed_copy = std::nullopt,
      .updater_update = std::nullopt,
      .client = release_channel::build_release_client().value(),
  };
}

// The caller chooses only the size. By semantic versioning 0.6.0-rc.1 sorts before 0.6.0, the
// updater_version in the manifest of sample_update_check().
inline update_check::UpdaterUpdate sample_updater_update(std::uint64_t size) {
  const ReleaseArtifact updater{"windows-x64", "VantorixUpdater.exe", "VantorixUpdater.exe", size,
                                std::string(64, 'b'), std::nullopt, std::nullopt};
  return {updater, release_channel::Url::parse("https://localhost/downloads/VantorixUpdater.exe").value(),
          parse_semantic_version("0.6.0-rc.1").value()};
}

}  // namespace vantorix::testing
