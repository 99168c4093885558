// publish: one command from a game folder (or its package) and, when the release carries
// one, the signed updater executable, to a web root laid out as the host serves it:
//
//   downloads/chunks/HH/HEX                   the chunks, shared by every release
//   downloads/releases/SEQUENCE-DIGEST/FILE   the chunk index and the game package, new
//                                             names per release
//   downloads/updaters/VERSION-DIGEST/FILE    the updater executable
//   downloads/latest.json.sig, downloads/latest.json
//
// DIGEST is the first 16 hex digits of the file's SHA-256, so a published file never gets
// other bytes; a chunk is named by its digest, and one already served is kept as it is.
// A chunked release (--chunk-index INDEX --chunk-store DIR, from the chunk command) serves
// the index beside the package, or as the artifact itself when there is no package. The
// files behind the manifest go first, chunks before the index that names them, then the
// signature, then the manifest. Everything is checked by the preflight before the first
// byte is written.

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "chunk_index_file.hpp"
#include "command_options.hpp"
#include "commands.hpp"
#include "game_folder_package.hpp"
#include "manifest_builder.hpp"
#include "platform/paths.hpp"
#include "preflight_options.hpp"
#include "private_key_file.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/release_signature.hpp"
#include "served_chunks.hpp"
#include "support/key_id.hpp"
#include "support/signing_key.hpp"
#include "system_support/display_path.hpp"
#include "system_support/temp_dir.hpp"
#include "web_root_writer.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// Enough of a file's SHA-256 in its served name that two releases never share one.
constexpr std::size_t digest_digits_in_names = 16;

// The options as given. After parse_request succeeds, at most one of `game` and `package` is set,
// at least one of `game`, `package` and `chunk_index` is set, and `chunk_index` with
// `chunk_store`, like `updater` with `updater_version`, are both set or both absent. publish
// relies on these pairs when it dereferences them.
struct PublishRequest {
  fs::path web_root;
  fs::path key;
  std::string release;
  std::optional<std::uint64_t> sequence;
  std::optional<fs::path> game;
  std::optional<fs::path> package;
  std::optional<std::string> electron_executable;
  std::optional<fs::path> chunk_index;
  std::optional<fs::path> chunk_store;
  std::optional<fs::path> updater;
  std::optional<std::string> updater_version;
  std::optional<std::uint64_t> expires_in_days;
  PreflightOptions preflight;
  bool json = false;
};

Result<PublishRequest> parse_request(Arguments arguments) {
  PublishRequest request;
  std::optional<std::string> web_root;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // The one option without a value, so it is handled before the check for a following argument.
    // Otherwise a trailing --json would be refused.
    if (option == "--json") {
      request.json = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return fail(option + " requires a value");
    const std::string& value = arguments[++i];
    if (option == "--web-root") {
      web_root = value;
    } else if (option == "--key") {
      request.key = value;
    } else if (option == "--release") {
      request.release = value;
    } else if (option == "--sequence") {
      VTX_ASSIGN_OR_RETURN(request.sequence, parse_sequence(value));
    } else if (option == "--game") {
      request.game = value;
    } else if (option == "--package") {
      request.package = value;
    } else if (option == "--electron-executable") {
      request.electron_executable = value;
    } else if (option == "--chunk-index") {
      request.chunk_index = value;
    } else if (option == "--chunk-store") {
      request.chunk_store = value;
    } else if (option == "--updater") {
      request.updater = value;
    } else if (option == "--updater-version") {
      request.updater_version = value;
    } else if (option == "--expires-in") {
      VTX_ASSIGN_OR_RETURN(request.expires_in_days, parse_expiry_days(value));
    } else if (!take_preflight_option(option, value, request.preflight)) {
      // Reached only when take_preflight_option, called in the condition above, has declined the
      // option too. When it accepts one, the value is already stored and the branch has nothing
      // left to do.
      return fail("unexpected argument: " + option);
    }
  }
  if (!web_root.has_value() || request.key.empty() || request.release.empty()) {
    return fail("--web-root, --key and --release are required");
  }
  if (request.game.has_value() && request.package.has_value()) return fail("give one of --game DIR and --package ZIP");
  if (request.chunk_index.has_value() != request.chunk_store.has_value()) {
    return fail("--chunk-index and --chunk-store go together");
  }
  // With neither a folder nor a package, the chunk index must stand as the artifact itself.
  if (!request.game.has_value() && !request.package.has_value()) {
    if (!request.chunk_index.has_value()) return fail("give one of --game DIR and --package ZIP, or --chunk-index INDEX");
    if (request.electron_executable.has_value()) {
      return fail("--electron-executable goes with a package: a chunk index names its executable itself");
    }
  }
  if (request.updater.has_value() != request.updater_version.has_value()) {
    return fail("--updater and --updater-version go together");
  }
  request.web_root = *web_root;
  // The loop takes --web-root before take_preflight_option can see it, so the value is copied
  // here. Without the copy the published manifest would not be read, and a release without
  // --sequence would be numbered 1 again.
  request.preflight.web_root = *web_root;
  return request;
}

// Shortens a digest for use in a path: 64 hexadecimal digits become the first 16.
std::string short_digest(const std::string& sha256) { return sha256.substr(0, digest_digits_in_names); }

// The URL relative to downloads/latest.json, which is also the path below downloads/.
std::string served_name(std::string_view folder, const std::string& tag, const fs::path& file) {
  // For example, folder "releases", tag "7-0123456789abcdef" and file "/tmp/game.zip" give
  // "releases/7-0123456789abcdef/game.zip". Only the last component of the local path is used.
  return std::string(folder) + "/" + tag + "/" + platform::path_to_utf8(file.filename());
}

// What print_summary reports: the manifest parsed from the signed text, and the id of the public
// half of the key that signed it.
struct PublishedRelease {
  ReleaseManifest manifest;
  std::string key_id;
};

nlohmann::ordered_json describe_artifact(const ReleaseArtifact& artifact, const fs::path& web_root) {
  // Works because publish gives its artifacts URLs relative to downloads/, so the URL doubles as
  // the file's path below that folder. The conversion from UTF-8 mirrors the one in served_name.
  return {{"path", display_path(web_root / "downloads" / platform::path_from_utf8(artifact.url))},
          {"url", artifact.url},
          {"size", artifact.size},
          {"sha256", artifact.sha256}};
}

void print_summary(const PublishedRelease& published, const PublishRequest& request, const std::string& host) {
  const ReleaseManifest& manifest = published.manifest;
  // Dereferenced without a test: publish adds a game file for each release, and ManifestFile
  // defaults its platform to release_platform.
  const ReleaseArtifact game = *select_release_artifact(manifest.artifacts, release_platform);
  const std::optional<ReleaseArtifact> updater = select_release_artifact(manifest.updaters, release_platform);
  const std::string manifest_path = display_path(published_manifest_path(request.web_root));
  if (request.json) {
    nlohmann::ordered_json summary = {
        {"release", manifest.release},
        {"sequence", *manifest.sequence},
        {"manifest_url", production_manifest_url(host)},
        {"manifest", manifest_path},
        {"signature", manifest_path + ".sig"},
        {"key_id", published.key_id},
        {"expires", manifest.expires ? nlohmann::ordered_json(format_utc_time(*manifest.expires)) : nullptr},
        {"package", describe_artifact(game, request.web_root)},
        {"updater", updater ? describe_artifact(*updater, request.web_root) : nullptr},
    };
    // Added only after the object exists. Without an updater the "updater" entry stays null,
    // whereas "chunks" is left out entirely when the release has none.
    if (updater) summary["updater"]["version"] = *manifest.updater_version;
    if (game.chunks) {
      summary["chunks"] = {{"index_url", game.chunks->index_url}, {"store_url", game.chunks->store_url}};
    }
    std::cout << summary.dump(2) << "\n";
    return;
  }
  // The artifact URLs are relative to the manifest, so "downloads/" is put in front to show where
  // the files lie below the web root.
  std::cout << "published release " << manifest.release << " as sequence " << *manifest.sequence << " to "
            << display_path(request.web_root) << "\n"
            << "package: downloads/" << game.url << " (" << game.size << " bytes, SHA-256 " << game.sha256 << ")\n";
  if (game.chunks) {
    std::cout << "chunks: index downloads/" << game.chunks->index_url << ", store downloads/" << game.chunks->store_url
              << "\n";
  }
  if (updater) std::cout << "updater " << *manifest.updater_version << ": downloads/" << updater->url << "\n";
  std::cout << "manifest: " << production_manifest_url(host) << ", signed by release key " << published.key_id << "\n";
  if (manifest.expires) std::cout << "expires: " << format_utc_time(*manifest.expires) << "\n";
}

// Works in three stages: collect the files with their served names, build and sign the manifest,
// then write to the web root. Each step that can refuse the release belongs before
// place_served_files, so that a refusal leaves the web root as it was.
Result<PublishedRelease> publish(const PublishRequest& request, const PreflightSettings& settings) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string seed, read_private_key(request.key, KeyKind::release),
                               "read private key " + display_path(request.key));
  // The key object supplies only the id for the summary, as signing takes the seed itself.
  // Creating it here also rejects a malformed seed before any file is hashed or packaged.
  VTX_ASSIGN_OR_RETURN(const SigningKey key, SigningKey::from_seed_hex(seed));

  // An explicit --sequence wins. Otherwise a published sequence of 41 gives 42, and a web root
  // with no manifest, or with one that has no sequence, starts at 1.
  const std::uint64_t sequence = request.sequence.value_or(
      settings.published && settings.published->sequence ? *settings.published->sequence + 1 : 1);
  const std::string release_folder = "releases";
  // The URL base is empty because each file below is given its own URL.
  ManifestContent content{request.release, sequence, request.updater_version, request.expires_in_days, "", {}};
  // This reference points into a vector, so it may dangle once the updater entry is appended. Set
  // the game file's fields before that point.
  ManifestFile& game_file = content.files.emplace_back();
  std::vector<ServedFile> files;

  if (request.chunk_index.has_value()) {
    VTX_ASSIGN_OR_RETURN(const ChunkIndexFile index, read_chunk_index_file(*request.chunk_index));
    // This assignment replaces the whole list, so it must come before anything is appended. It
    // also puts the chunks ahead of the index that names them.
    VTX_ASSIGN_OR_RETURN(files, served_chunks(index.index, *request.chunk_store));
    const std::string index_url =
        served_name(release_folder, std::to_string(sequence) + "-" + short_digest(index.sha256), *request.chunk_index);
    files.push_back({*request.chunk_index, "downloads/" + index_url});
    // Describes the index as the artifact. If there is a package as well, the block below
    // overwrites `file` and `url` but leaves the three chunk fields, which then describe the index
    // beside the package.
    game_file.file = *request.chunk_index;
    game_file.url = index_url;
    game_file.chunk_index = *request.chunk_index;
    game_file.chunk_index_url = index_url;
    game_file.chunk_store = std::string(served_chunk_store);
  }

  // A game folder is packaged in a scratch directory first; the preflight reads it back.
  std::optional<TempDir> scratch;
  std::optional<fs::path> package = request.package;
  if (request.game.has_value()) {
    // The directory object is declared outside this branch because the package in it is still
    // needed later, when it is hashed, described by build_manifest and copied to the web root.
    VTX_ASSIGN_OR_RETURN(scratch, TempDir::create(fs::temp_directory_path(), "vantorix-publish-"));
    package = scratch->path() / "game-windows-x64.zip";
    const std::optional<ElectronTree> electron_tree =
        request.electron_executable ? std::optional<ElectronTree>(ElectronTree{*request.electron_executable, ""})
                                    : std::nullopt;
    VTX_TRY_CONTEXT(package_game_folder(*request.game, *package, electron_tree), "package " + display_path(*request.game));
  }
  if (package.has_value()) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string package_sha256, hash_file(*package), "hash " + display_path(*package));
    // A folder packaged here is served under its scratch file name, so sequence 42 gives
    // "releases/42-" followed by 16 digits and "/game-windows-x64.zip". A package given with
    // --package keeps its own file name.
    const std::string package_url =
        served_name(release_folder, std::to_string(sequence) + "-" + short_digest(package_sha256), *package);
    game_file.file = *package;
    game_file.electron_executable = request.electron_executable;
    game_file.url = package_url;
    files.push_back({*package, "downloads/" + package_url});
  }
  if (request.updater.has_value()) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string updater_sha256, hash_file(*request.updater),
                                 "hash " + display_path(*request.updater));
    // The tag uses the updater's version, not the release sequence, so publishing the same updater
    // file with a later release leads to the same path.
    const std::string updater_url =
        served_name("updaters", *request.updater_version + "-" + short_digest(updater_sha256), *request.updater);
    ManifestFile& updater_file = content.files.emplace_back();
    updater_file.updater = true;
    updater_file.file = *request.updater;
    updater_file.url = updater_url;
    files.push_back({*request.updater, "downloads/" + updater_url});
  }

  VTX_ASSIGN_OR_RETURN(const std::string text, build_manifest(content, settings));
  // The signature covers exactly the bytes of `text`. The same string must be written below, since
  // even a change of whitespace would invalidate it.
  VTX_ASSIGN_OR_RETURN(const std::string signature, release_channel::sign_release_bytes(seed, text));
  // If this fails, the function returns before the manifest is replaced, so latest.json does not
  // come to name files that were not placed.
  VTX_TRY(place_served_files(request.web_root, files));
  VTX_TRY(place_signed_manifest(request.web_root, text, signature));
  VTX_ASSIGN_OR_RETURN(ReleaseManifest manifest, parse_release_manifest(text));
  return PublishedRelease{std::move(manifest), key_id(key.public_key_hex())};
}

}  // namespace

int publish_command(Arguments arguments) {
  // Each stage needs the one before it: the settings come from the parsed options, and publishing
  // needs the manifest they loaded to choose the next sequence. The first failure is reported and
  // ends the command.
  const Result<PublishRequest> request = parse_request(arguments);
  if (!request.has_value()) return report_failure(request.error(), "vantorix-release publish");
  const Result<PreflightSettings> settings = resolve_preflight_settings(request->preflight);
  if (!settings.has_value()) return report_failure(settings.error(), "vantorix-release publish");
  const Result<PublishedRelease> published = publish(*request, *settings);
  if (!published.has_value()) return report_failure(published.error(), "vantorix-release publish");
  print_summary(*published, *request, settings->release_host);
  return 0;
}

}  // namespace vantorix::tools
