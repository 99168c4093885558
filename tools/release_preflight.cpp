/*
 * Judges a release as a player's updater would, by calling the updater's own validation,
 * selection, URL, ordering and extraction functions, and adds advice for whoever makes the
 * release. preflight_release runs the checks in sequence and stops at the first failure: the
 * manifest's rules, its URLs, its order against the published manifest, and last the local files.
 * The artifact chosen early on for the updater's platform is the one that the order and file
 * checks use. A local file is checked only when the caller supplied its path.
 */
#include "release_preflight.hpp"

#include <vector>

#include "chunk_index_file.hpp"
#include "game_executable_check.hpp"
#include "installation/extract_package.hpp"
#include "records/install_receipt.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/release_host_policy.hpp"
#include "release_channel/url.hpp"
#include "system_support/display_path.hpp"
#include "system_support/temp_dir.hpp"
#include "update_check/update_check.hpp"
#include "updater_executable_check.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// The updater's own message, then what to do about it.
std::unexpected<Error> refusal(const Error& cause, const std::string& advice) {
  return fail(cause.to_string() + ": " + advice);
}

// What to do about a manifest rule, by the start of the rule's message.
struct RuleAdvice {
  // Compared with the start of the error text, so a rule whose message is reworded in the
  // validator loses its advice here and gets the general one.
  std::string_view message_start;
  std::string_view advice;
};
// The first match wins, so a longer start must stand before a shorter one that also matches it.
// The Electron rule ending in "self-update metadata" comes before the one ending in "require
// updater ", which would otherwise catch it and give the advice about a newer updater.
constexpr RuleAdvice rule_advice[] = {
    {"release identifier is empty", "give --release NAME"},
    {"release sequence 6+ requires updater self-update metadata",
     "give --updater-version V and --updater with the signed updater executable of version V"},
    {"Electron tree releases require updater self-update metadata",
     "give --updater-version V and --updater with the signed updater executable of version V"},
    {"Electron tree releases require updater ", "give the --updater-version and --updater of a newer updater"},
    {"index-only releases require updater ",
     "give the --updater-version and --updater of a chunk-aware updater, or a --package ZIP beside the index"},
    {"chunk store URL must end with", "give --chunk-store the store's URL ending in \"/\""},
    {"release updater version is invalid", "give --updater-version a semantic version such as 0.5.1"},
    {"release updater version has no updater packages", "give --updater with the updater executable"},
    {"release contains duplicate updater packages", "give one --updater per --platform"},
};

Status check_manifest_rules(const ReleaseManifest& manifest, UtcTime now) {
  const Status valid = validate_release_manifest(manifest, now);
  if (valid.has_value()) return {};
  const std::string message = valid.error().to_string();
  // The updater judges the expiry last, once every other rule holds.
  if (message.starts_with("release manifest expired at ")) return check_release_expiry(manifest, now);
  for (const RuleAdvice& rule : rule_advice) {
    if (message.starts_with(rule.message_start)) return refusal(valid.error(), std::string(rule.advice));
  }
  // A broken rule without an entry in the table still fails; only the specific advice is missing.
  return refusal(valid.error(), "every updater refuses such a manifest");
}

// The failure lists the platforms that the manifest does have, so that a wrong --platform is easy
// to spot.
Result<ReleaseArtifact> choose_game_artifact(const ReleaseManifest& manifest) {
  std::optional<ReleaseArtifact> artifact = select_release_artifact(manifest.artifacts, release_platform);
  if (artifact.has_value()) return std::move(*artifact);
  std::string platforms;
  for (const ReleaseArtifact& other : manifest.artifacts) {
    // The separator goes before each name but the first, so platforms A and B give "A, B". With no
    // artifacts the text stays empty, and the message says that there is no game package.
    platforms += (platforms.empty() ? "" : ", ") + other.platform;
  }
  const std::string found = platforms.empty() ? "it has no game package" : "its packages are for " + platforms;
  return fail("release has no package for " + std::string(release_platform) + " (" + found +
              "): the updater installs only --platform " + std::string(release_platform));
}

// Resolves each URL against the address the manifest will be served from, because a manifest may
// hold relative URLs. Only whether it resolves matters here; the resolved URL is dropped.
Status check_urls(const ReleaseManifest& manifest, const std::string& release_host) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const release_channel::Url manifest_url,
                               release_channel::Url::parse(production_manifest_url(release_host)),
                               "release host " + release_host + " is not a host name");
  // Game and updater artifacts face the same URL rule, so one loop covers both. The pointers refer
  // into the manifest, which outlives them and is not changed here.
  std::vector<const ReleaseArtifact*> artifacts;
  for (const ReleaseArtifact& artifact : manifest.artifacts) artifacts.push_back(&artifact);
  for (const ReleaseArtifact& artifact : manifest.updaters) artifacts.push_back(&artifact);
  for (const ReleaseArtifact* artifact : artifacts) {
    const auto resolved = release_channel::resolve_artifact_url(manifest_url, artifact->url, false, release_host);
    if (!resolved.has_value()) {
      return refusal(Error(resolved.error()).context("URL " + artifact->url + " of " + artifact->filename),
                     "give --url-base https://" + release_host + "/downloads/ or leave --url-base out");
    }
  }
  // Chunk URLs belong to the game artifacts and go through a resolver of their own; an artifact
  // without chunks has none to check.
  for (const ReleaseArtifact& artifact : manifest.artifacts) {
    if (!artifact.chunks.has_value()) continue;
    const auto resolved = release_channel::resolve_chunk_urls(manifest_url, *artifact.chunks, false, release_host);
    if (!resolved.has_value()) {
      return refusal(Error(resolved.error()).context("chunks of " + artifact.filename),
                     "give --url-base https://" + release_host + "/downloads/ or leave --url-base out, and a " +
                         "--chunk-store on https://" + release_host + "/ or relative to the manifest");
    }
  }
  return {};
}

// The updater's release order, as a player who installed the published release applies it.
Status check_sequence(const ReleaseManifest& manifest, const ReleaseArtifact& artifact,
                      const std::optional<ReleaseManifest>& published) {
  // Refused even when nothing is published yet. The test must also stay ahead of the last message,
  // which dereferences the sequence.
  if (!manifest.sequence.has_value()) {
    return fail("the release has no sequence, and updaters that installed a sequenced release refuse it: give "
                "--sequence N" +
                std::string(published && published->sequence
                                ? " above the published " + std::to_string(*published->sequence)
                                : ""));
  }
  if (!published.has_value()) return {};
  const std::optional<ReleaseArtifact> installed = select_release_artifact(published->artifacts, release_platform);
  // If the published release had no package for this platform, no player of this platform can have
  // installed it, so there is no order to keep.
  if (!installed.has_value()) return {};
  // The release order reads release, sequence, package digest and descriptor of a receipt.
  const InstallReceipt receipt{3, std::string(release_platform), published->release, published->sequence,
                               installed->sha256, "", installed->payload};
  // The updater's function decides, not a comparison written here, so that both agree on cases
  // such as an equal sequence.
  const Status ordered = update_check::check_release_order(receipt, manifest, artifact);
  if (ordered.has_value()) return {};
  // The smallest sequence to advise: a published 7 gives 8, and a published manifest without a
  // sequence counts as 0 and gives 1.
  const std::uint64_t next = published->sequence.value_or(0) + 1;
  return fail("sequence " + std::to_string(*manifest.sequence) + " is not above the published sequence " +
              std::to_string(published->sequence.value_or(0)) + " (release " + published->release +
              "), so players who installed it would refuse this release: give --sequence " + std::to_string(next));
}

// The index the manifest names, as the updater reads it, describing the manifest's tree.
Status preflight_chunk_index(const fs::path& path, const ReleaseArtifact& artifact) {
  const std::string subject = "chunk index " + display_path(path);
  const Result<ChunkIndexFile> file = read_chunk_index_file(path);
  if (!file.has_value()) {
    return refusal(file.error(), "the updater cannot install from it; write it again with vantorix-release chunk");
  }
  // Size and digest tie the local file to the manifest byte for byte. artifact.chunks is
  // dereferenced without a test, so a caller must pass an artifact that has it.
  if (file->size != artifact.chunks->index_size || file->sha256 != artifact.chunks->index_sha256) {
    return fail(subject + " is not the index the manifest names: make the manifest from it again");
  }
  // Even the named index may describe another tree, so its tree digest and executable must equal
  // those of the payload descriptor. An artifact without a descriptor fails here too, as there is
  // nothing to compare with.
  if (!artifact.payload.has_value() || file->index.tree_sha256 != artifact.payload->tree_sha256 ||
      file->index.executable != artifact.payload->executable) {
    return fail(subject + " does not describe the tree the manifest names: make the manifest from it again");
  }
  return {};
}

}  // namespace

Status check_release_expiry(const ReleaseManifest& manifest, UtcTime now) {
  // An expiry equal to now counts as expired; a manifest without an expiry passes this test.
  if (!manifest.expires || *manifest.expires > now) return {};
  return fail("release manifest expired at " + format_utc_time(*manifest.expires) +
              ": give --expires-in DAYS from now by a clock that is right (now is " + format_utc_time(now) + ")");
}

std::string production_manifest_url(const std::string& release_host) {
  // Also the base for relative URLs in check_urls: a plain file name resolves to a file in
  // downloads/, beside latest.json.
  return "https://" + release_host + "/downloads/latest.json";
}

Result<std::string> preflight_package(const fs::path& package, const std::optional<ElectronTree>& electron_tree) {
  const std::string subject = "package " + display_path(package);
  VTX_ASSIGN_OR_RETURN_CONTEXT(const ExecutableFormat format, read_executable_format(package), "read " + subject);
  // A ZIP has neither executable signature and reads as unknown, which is the result wanted here.
  // Testing before extraction lets an updater passed as the package get advice of its own.
  if (format != ExecutableFormat::unknown) {
    return fail(subject + " is an executable, not a game package: give --package the ZIP that vantorix-release "
                          "package writes, and the updater executable as --updater");
  }
  // The payload is extracted below this directory and hashed from there, so scratch must stay in
  // scope until the digest is made.
  VTX_ASSIGN_OR_RETURN(TempDir scratch, TempDir::create(fs::temp_directory_path(), "vantorix-preflight-"));
  const Result<fs::path> payload = installation::extract_package(package, scratch.path());
  if (!payload.has_value()) {
    return refusal(Error(payload.error()).context(subject),
                   "the updater cannot install it; make it with vantorix-release package GAME-FOLDER");
  }
  // Comes before the hashing, so that a tree without a fitting game executable is refused without
  // the cost of reading it whole.
  VTX_TRY(check_game_executable(*payload, electron_tree, subject));
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::string digest, hash_tree(*payload), "hash the payload of " + subject);
  return digest;
}

Status preflight_release(const ReleaseManifest& manifest, const ReleaseFiles& files,
                         const PreflightSettings& settings) {
  VTX_TRY(check_manifest_rules(manifest, settings.now));
  // Packages for other platforms get the manifest and URL checks above and below, but their files
  // are not looked at.
  VTX_ASSIGN_OR_RETURN(const ReleaseArtifact artifact, choose_game_artifact(manifest));
  VTX_TRY(check_urls(manifest, settings.release_host));
  VTX_TRY(check_sequence(manifest, artifact, settings.published));
  // For an index-only artifact the game_package path names the chunk index, so it must not reach
  // preflight_package, which would try to extract it.
  if (files.game_package.has_value() && is_chunk_index_only(artifact)) {
    VTX_TRY(preflight_chunk_index(*files.game_package, artifact));
  } else if (files.game_package.has_value()) {
    VTX_ASSIGN_OR_RETURN(const std::string digest, preflight_package(*files.game_package, artifact.payload));
    // Without a payload descriptor there is no digest to compare, and the package passes on its
    // layout alone.
    if (artifact.payload.has_value() && digest != artifact.payload->tree_sha256) {
      return fail("package " + display_path(*files.game_package) +
                  " does not hold the tree whose digest the manifest names: make the manifest from it again");
    }
    // The ZIP has been compared with the manifest's descriptor, and the index is now held to the
    // same one, so package, index and manifest must name one tree.
    if (artifact.chunks.has_value() && files.chunk_index.has_value()) {
      VTX_TRY(preflight_chunk_index(*files.chunk_index, artifact));
    }
  }
  // Announcing an updater version requires a listed updater for this platform, even when no local
  // updater file was given to inspect.
  if (manifest.updater_version.has_value()) {
    if (!select_release_artifact(manifest.updaters, release_platform).has_value()) {
      return fail("release has no updater package for " + std::string(release_platform) +
                  ": give --platform windows-x64 after --updater");
    }
    if (files.updater.has_value()) {
      VTX_TRY(check_updater_executable(*files.updater, *manifest.updater_version, settings.publisher_keys));
    }
  }
  return {};
}

}  // namespace vantorix::tools
