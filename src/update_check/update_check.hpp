#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "records/install_receipt.hpp"
#include "records/locations.hpp"
#include "records/manifest.hpp"
#include "records/update_options.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "support/semver.hpp"
#include "system_support/operation_progress.hpp"
#include "update_check/chunk_plan.hpp"

namespace vantorix::update_check {

// A newer updater that must be installed before the game.
struct UpdaterUpdate {
  ReleaseArtifact artifact;
  release_channel::Url url;
  SemanticVersion version;
};

// Everything one check learned; moved whole into the installation or the self-update.
struct UpdateCheck {
  ReleaseManifest manifest;
  release_channel::Url manifest_url;
  ReleaseArtifact artifact;
  release_channel::Url artifact_url;
  Locations locations;
  // The receipt as the check read it; the installation reads it again under its lock and
  // goes on only when nothing has changed meanwhile.
  std::optional<InstallReceipt> receipt;
  // Why the receipt file is damaged, when --force let the check go on as if there were none;
  // the installation moves that file aside under its lock.
  std::optional<Error> receipt_damage = std::nullopt;
  std::optional<std::string> installed_release;
  std::optional<std::string> installed_tree_sha256;
  std::optional<LaunchTarget> installed_copy;
  std::optional<UpdaterUpdate> updater_update;
  // The artifact's chunked form, prepared when the game must be installed from it.
  std::optional<ChunkedUpdate> chunked = std::nullopt;
  release_channel::ReleaseClient client;
  bool executable_present = false;
  // The installed files already match the signed package.
  bool package_current = false;
  // `package_current`, and the receipt records this very release and sequence.
  bool up_to_date = false;
};

// How far a running check has come, read by another thread. The installed tree is hashed
// while the manifest is fetched, so each has a sink of its own.
struct CheckProgress {
  // The bytes of each request to the release host; waiting between requests.
  ProgressSink received;
  // The hashing of the installed tree, in the verifying phase once it has begun.
  ProgressSink installed_tree;
};

// Retrieves the signed manifest, applies the release order against the receipt at
// `locations` and hashes the installed tree there. A damaged receipt fails the check, unless
// the options force a reinstallation. Changes nothing on disk. `progress`, if given, follows
// the requests and the hashing.
Result<UpdateCheck> run_update_check(const UpdateOptions& options, Locations locations,
                                     CheckProgress* progress = nullptr);
// The same at the locations the options resolve to (see resolve_locations).
Result<UpdateCheck> run_update_check(const UpdateOptions& options);

// The anti-rollback rule against the receipt's sequence.
Status check_release_order(const std::optional<InstallReceipt>& receipt, const ReleaseManifest& manifest,
                           const ReleaseArtifact& artifact);

struct InstallationState {
  bool package_current = false;
  bool up_to_date = false;
};

struct InstalledFacts {
  const std::optional<InstallReceipt>& receipt;
  const std::optional<std::string>& installed_tree_sha256;
  bool executable_present = false;
};

InstallationState assess_installation(const InstalledFacts& installed, const ReleaseManifest& manifest,
                                      const ReleaseArtifact& artifact, bool force);

// The game a receipt describes, when the tree still hashes to the receipt's digest and its
// executable is present. Release and sequence are not compared.
std::optional<LaunchTarget> find_installed_copy(const std::optional<InstallReceipt>& receipt,
                                                const std::filesystem::path& install_dir,
                                                const std::optional<std::string>& installed_tree_sha256);

// The same from the disk alone, for when a check or an installation failed.
std::optional<LaunchTarget> find_installed_copy_offline(const std::filesystem::path& install_dir,
                                                        const std::filesystem::path& receipt_path);

// The game executable for a tree exists as a regular file (not a link, not a directory).
bool game_executable_present(const std::filesystem::path& root, const std::optional<ElectronTree>& electron_tree);

}  // namespace vantorix::update_check
