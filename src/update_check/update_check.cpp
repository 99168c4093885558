/*
 * Decides what an update has to do by comparing a release manifest with the receipt and the files
 * of the installed game. The installed tree is hashed on a worker thread while the manifest is
 * fetched, validated and held against the receipt's sequence; the two paths meet when the digest
 * is taken. From the digest follow the launchable installed copy, whether the package is current,
 * and whether a chunk transfer must be planned. Errors in the release or the receipt end the
 * check, while an installed tree that is missing or cannot be read merely counts as not installed.
 */
#include "update_check/update_check.hpp"

#include <stop_token>
#include <system_error>
#include <thread>

#include "build_settings.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/release_host_policy.hpp"
#include "release_channel/signed_manifest.hpp"
#include "support/updater_version.hpp"

namespace vantorix::update_check {
namespace {

// Ends the two refusals that concern a missing or lower sequence; the refusals of a reused
// sequence go without it.
constexpr const char* downgrade_hint = "; use --allow-downgrade only for deliberate recovery";

// Gives none when the release names no updater version or one that is not newer; a newer one
// without a usable package is an error, not a reason to go on with the game.
Result<std::optional<UpdaterUpdate>> plan_updater_update(const ReleaseManifest& manifest,
                                                         const release_channel::Url& manifest_url,
                                                         const UpdateOptions& options) {
  if (!manifest.updater_version.has_value()) return std::nullopt;
  VTX_ASSIGN_OR_RETURN_CONTEXT(SemanticVersion wanted, parse_semantic_version(*manifest.updater_version),
                               "parse release updater version");
  // A build setting can supply the version to compare as the running one. The same setting makes
  // run_update_check drop the chunked form of every game artifact.
  const std::optional<std::string> played = build_settings::played_updater_without_chunks();
  VTX_ASSIGN_OR_RETURN_CONTEXT(SemanticVersion running,
                               parse_semantic_version(played.has_value() ? std::string_view(*played) : updater_version),
                               "parse compiled updater version");
  if (wanted <= running) return std::nullopt;
  // Tested after the version comparison, so an unsigned test manifest still works as long as it
  // does not offer a newer updater.
  if (options.allow_unsigned_manifest) return fail("self-update is disabled for unsigned test manifests");
  std::optional<ReleaseArtifact> artifact = select_release_artifact(manifest.updaters, release_platform);
  if (!artifact.has_value()) return fail("release has no updater package for " + std::string(release_platform));
  VTX_TRY(validate_release_artifact(*artifact));
  VTX_ASSIGN_OR_RETURN(release_channel::Url url,
                       release_channel::resolve_artifact_url(manifest_url, artifact->url, false));
  return UpdaterUpdate{std::move(*artifact), std::move(url), std::move(wanted)};
}

std::optional<std::string> hash_installed_tree(const std::filesystem::path& install_dir, std::stop_token stop,
                                               ProgressSink* progress, TreeFileIdentities* identities) {
  // The link is followed here, so an installation directory that is itself a link to a directory
  // is hashed like any other.
  const Result<platform::FileMetadata> metadata = platform::metadata_follow(install_dir);
  if (!metadata.has_value() || metadata->kind != platform::FileKind::directory) return std::nullopt;
  Result<std::string> digest = hash_tree(install_dir, stop, progress, identities);
  // A tree that cannot be hashed counts as not installed, never as current.
  if (!digest.has_value()) return std::nullopt;
  return std::move(digest).value();
}

// The digest of the installed tree, computed on a thread of its own while the manifest is
// fetched and verified: nothing the check does in between writes to the disk, so the result
// is the one a later hash would give, and the network wait is hidden behind the hashing.
// A check that fails before it needs the digest stops the hash at the next entry.
// With `note_identities` it also notes the identity of each file it reads, so that an
// installation can tell which files are still those the digest read.
class InstalledTreeDigest {
 public:
  InstalledTreeDigest(std::filesystem::path install_dir, ProgressSink* progress, bool note_identities)
      : install_dir_(std::move(install_dir)), progress_(progress), note_identities_(note_identities) {
    try {
      // Started in the constructor's body, once all fields are initialised, because the worker
      // writes `digest_` and `identities_`. Neither may be read until the join in take().
      worker_ = std::jthread([this](std::stop_token stop) { digest_ = hash(stop); });
    } catch (const std::system_error&) {
      // No thread to spare: the digest is computed when it is needed.
    }
  }

  // Meant to be called once: the join leaves the worker no longer joinable, so a second call would
  // hash the tree again on the caller's thread. That same path serves when no thread could be
  // started.
  std::optional<std::string> take() {
    if (worker_.joinable()) {
      worker_.join();
    } else {
      digest_ = hash({});
    }
    return std::move(digest_);
  }
  // After take(): the identities of the files read, when noted.
  TreeFileIdentities& identities() { return identities_; }

 private:
  std::optional<std::string> hash(std::stop_token stop) {
    std::optional<std::string> digest =
        hash_installed_tree(install_dir_, stop, progress_, note_identities_ ? &identities_ : nullptr);
    // A hash that stopped or failed may have noted some of the files already; a partial list must
    // not be paired with an index whose files it is matched to by order.
    if (!digest.has_value()) identities_.clear();
    return digest;
  }

  std::filesystem::path install_dir_;
  ProgressSink* progress_;
  bool note_identities_;
  TreeFileIdentities identities_;
  std::optional<std::string> digest_;
  std::jthread worker_;  // declared last: stopped and joined before the fields it uses go away
};

}  // namespace

bool game_executable_present(const std::filesystem::path& root, const std::optional<ElectronTree>& electron_tree) {
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(game_executable_path(root, electron_tree));
  return metadata.has_value() && metadata->kind == platform::FileKind::regular;
}

// With sequence 42 in the receipt, an offered 43 passes and 41 is refused, as is a manifest
// without a sequence. An offered 42 passes only if release, package digest and payload descriptor
// all equal the receipt's, since one sequence stands for one release. Without a receipt, or with
// one that has no sequence, there is nothing to compare and everything passes.
Status check_release_order(const std::optional<InstallReceipt>& receipt, const ReleaseManifest& manifest,
                           const ReleaseArtifact& artifact) {
  if (!receipt.has_value() || !receipt->release_sequence.has_value()) return {};
  const std::string installed = std::to_string(*receipt->release_sequence);
  if (!manifest.sequence.has_value()) {
    return fail("refusing legacy release metadata after installing sequenced release " + installed + downgrade_hint);
  }
  const std::uint64_t offered = *manifest.sequence;
  if (offered < *receipt->release_sequence) {
    return fail("refusing release rollback from sequence " + installed + " to " + std::to_string(offered) +
                downgrade_hint);
  }
  if (offered > *receipt->release_sequence) return {};
  if (manifest.release != receipt->release) return fail("release sequence " + installed + " was reused for a different release");
  if (artifact.sha256 != receipt->artifact_sha256) {
    return fail("release sequence " + installed + " was reused for different package bytes");
  }
  if (artifact.payload != receipt->payload) {
    return fail("release sequence " + installed + " was reused for a different payload descriptor");
  }
  return {};
}

// The digest has to agree with the receipt and, if the artifact describes its payload, with that
// description too, so neither a changed file nor an outdated receipt passes as current. `force`
// makes both results false, however well the files match.
InstallationState assess_installation(const InstalledFacts& installed, const ReleaseManifest& manifest,
                                      const ReleaseArtifact& artifact, bool force) {
  const std::optional<InstallReceipt>& receipt = installed.receipt;
  const std::optional<std::string>& digest = installed.installed_tree_sha256;
  const bool package_current =
      !force && receipt.has_value() && receipt->schema_version >= 1 && receipt->schema_version <= 3 &&
      receipt->platform == release_platform && receipt->artifact_sha256 == artifact.sha256 &&
      artifact.payload == receipt->payload && digest.has_value() &&
      *digest == receipt->installed_tree_sha256 &&
      (!artifact.payload.has_value() || *digest == artifact.payload->tree_sha256) && installed.executable_present;
  // A release that ships the same package under a new sequence, say 43 after 42, leaves
  // `package_current` true and `up_to_date` false: the files can stay, but the receipt is behind.
  const bool same_release =
      package_current && receipt->release == manifest.release && receipt->release_sequence == manifest.sequence;
  return {package_current, same_release};
}

// `installed_tree_sha256` must be the digest of what `install_dir` holds now; it is compared with
// the receipt but not computed here. The executable is looked up last, as the one step that
// touches the disk.
std::optional<LaunchTarget> find_installed_copy(const std::optional<InstallReceipt>& receipt,
                                                const std::filesystem::path& install_dir,
                                                const std::optional<std::string>& installed_tree_sha256) {
  if (!receipt.has_value() || receipt->platform != release_platform) return std::nullopt;
  if (!installed_tree_sha256.has_value() || *installed_tree_sha256 != receipt->installed_tree_sha256) return std::nullopt;
  if (!game_executable_present(install_dir, receipt->payload)) return std::nullopt;
  return LaunchTarget{install_dir, receipt->payload, receipt->release};
}

// The receipt is read first, so the tree is not hashed when there is no receipt to compare it
// with. Errors give none as well, since the caller is already handling a failure.
std::optional<LaunchTarget> find_installed_copy_offline(const std::filesystem::path& install_dir,
                                                        const std::filesystem::path& receipt_path) {
  Result<std::optional<InstallReceipt>> receipt = read_install_receipt(receipt_path);
  if (!receipt.has_value() || !receipt->has_value()) return std::nullopt;
  Result<std::string> digest = hash_tree(install_dir);
  if (!digest.has_value()) return std::nullopt;
  return find_installed_copy(*receipt, install_dir, *digest);
}

Result<UpdateCheck> run_update_check(const UpdateOptions& options) {
  VTX_ASSIGN_OR_RETURN(Locations locations, resolve_locations(options));
  return run_update_check(options, std::move(locations));
}

Result<UpdateCheck> run_update_check(const UpdateOptions& options, Locations locations, CheckProgress* progress) {
  // A reference into `locations`, which is moved into the result at the end; it must not be used
  // after that.
  const std::filesystem::path& install_dir = locations.install_dir;
  // Only an installation that reuses installed files by a kept index asks for identities.
  InstalledTreeDigest installed_digest(install_dir, progress != nullptr ? &progress->installed_tree : nullptr,
                                       holds_kept_chunk_index(locations.state_dir));

  VTX_ASSIGN_OR_RETURN(release_channel::ReleaseClient client, release_channel::build_release_client());
  VTX_ASSIGN_OR_RETURN(release_channel::TrustedManifest trusted,
                       release_channel::retrieve_release_manifest(
                           client, {options.manifest_url, options.signature_url, options.allow_unsigned_manifest,
                                    progress != nullptr ? &progress->received : nullptr}));
  ReleaseManifest& manifest = trusted.manifest;
  if (build_settings::played_updater_without_chunks().has_value()) {
    // Cleared before validation and selection: `artifact` is a separate value taken from this
    // list, and the chunked step below looks at that value.
    for (ReleaseArtifact& game : manifest.artifacts) game.chunks.reset();
  }
  VTX_TRY(validate_release_manifest(manifest));
  std::optional<ReleaseArtifact> artifact = select_release_artifact(manifest.artifacts, release_platform);
  if (!artifact.has_value()) return fail("release has no package for " + std::string(release_platform));
  VTX_ASSIGN_OR_RETURN(release_channel::Url artifact_url,
                       release_channel::resolve_artifact_url(trusted.manifest_url, artifact->url,
                                                             options.allow_unsigned_manifest));
  VTX_ASSIGN_OR_RETURN(std::optional<UpdaterUpdate> updater_update,
                       plan_updater_update(manifest, trusted.manifest_url, options));

  VTX_ASSIGN_OR_RETURN(ReceiptFile receipt_file, inspect_install_receipt(locations.receipt_path));
  if (receipt_file.damage.has_value() && !options.force) return fail(std::move(*receipt_file.damage));
  std::optional<InstallReceipt>& receipt = receipt_file.receipt;
  // Comes before take(), so a refused release does not wait for the whole tree to be hashed;
  // leaving the function stops the worker and joins it.
  if (!options.allow_downgrade) VTX_TRY(check_release_order(receipt, manifest, *artifact));

  std::optional<std::string> installed_tree_sha256 = installed_digest.take();
  std::optional<LaunchTarget> installed_copy = find_installed_copy(receipt, install_dir, installed_tree_sha256);
  // Uses the new artifact's payload to locate the executable, whereas find_installed_copy uses the
  // receipt's; the two can name different paths.
  const bool executable_present = game_executable_present(install_dir, artifact->payload);
  const InstallationState state = assess_installation({receipt, installed_tree_sha256, executable_present}, manifest,
                                                      *artifact, options.force);

  std::optional<ChunkedUpdate> chunked;
  // Only an installation reads the index: a current game or a required updater update needs none.
  if (artifact->chunks.has_value() && !updater_update.has_value() && !state.package_current) {
    // Needs take() to have run, as it is handed the finished identities to move from. A failure
    // here fails the whole check; there is no fallback to the full package.
    VTX_ASSIGN_OR_RETURN(chunked, prepare_chunked_update({.client = client,
                                                          .manifest_url = trusted.manifest_url,
                                                          .artifact = *artifact,
                                                          .allow_test = options.allow_unsigned_manifest,
                                                          .state_dir = locations.state_dir,
                                                          .installed_tree_sha256 = installed_tree_sha256,
                                                          .installed_identities = &installed_digest.identities(),
                                                          .received = progress != nullptr ? &progress->received
                                                                                          : nullptr}));
  }

  std::optional<std::string> installed_release;
  // Copied out before the receipt itself is moved into the result, and set whether or not the
  // installed files still match it.
  if (receipt.has_value()) installed_release = receipt->release;

  // The moves empty the locals that `manifest`, `receipt` and `install_dir` refer to, so work that
  // reads them belongs above this point.
  return UpdateCheck{
      .manifest = std::move(trusted.manifest),
      .manifest_url = std::move(trusted.manifest_url),
      .artifact = std::move(*artifact),
      .artifact_url = std::move(artifact_url),
      .locations = std::move(locations),
      .receipt = std::move(receipt),
      .receipt_damage = std::move(receipt_file.damage),
      .installed_release = std::move(installed_release),
      .installed_tree_sha256 = std::move(installed_tree_sha256),
      .installed_copy = std::move(installed_copy),
      .updater_update = std::move(updater_update),
      .chunked = std::move(chunked),
      .client = std::move(client),
      .executable_present = executable_present,
      .package_current = state.package_current,
      .up_to_date = state.up_to_date,
  };
}

}  // namespace vantorix::update_check
