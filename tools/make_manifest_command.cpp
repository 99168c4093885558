// make-manifest: writes latest.json for one or more packages.
//
//   vantorix-release make-manifest --release NAME [--sequence N] [--updater-version V]
//       [--expires-in DAYS] [--url-base URL] --out FILE
//       --package ZIP [--platform P] [--electron-executable PATH]
//                 [--chunk-index INDEX --chunk-store URL] [--package ZIP ...]
//       [--chunked INDEX --chunk-store URL [--platform P] ...]
//       [--updater FILE [--platform P] ...]
//
// Each --package starts a game artifact and each --updater an updater artifact; --platform
// (default windows-x64) applies to the file before it, --electron-executable to the game
// package before it. --chunk-index names the chunk index of the same tree beside the ZIP
// package before it; --chunked starts a game artifact that is the chunk index itself, for a
// release without a ZIP package (which requires --updater-version 0.6.0 or newer). Every
// chunk index needs --chunk-store, the base URL of the chunk store (absolute or relative to
// the manifest, ending in "/"). A chunked artifact's payload descriptor is the index's
// executable and tree digest; beside a ZIP package, the package must hold the same tree.
// An Electron-tree package gets a
// payload whose tree digest is computed by extracting the package with the updater's own
// extraction code. Without --url-base the artifact URL is the bare file name, which the
// updater resolves next to the manifest. --expires-in writes an expiry that many days from
// now, after which updaters refuse the manifest until a freshly signed one replaces it.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>

#include "chunk_index_file.hpp"
#include "commands.hpp"
#include "installation/extract_package.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"
#include "records/tree_digest.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::tools {
namespace {

struct PackageSpec {
  bool updater = false;
  std::filesystem::path file;
  std::string platform{release_platform};
  std::optional<std::string> electron_executable;
  std::optional<std::filesystem::path> chunk_index;  // the file itself when it is the artifact
  std::optional<std::string> chunk_store;
};

struct ManifestSpec {
  std::string release;
  std::optional<std::uint64_t> sequence;
  std::optional<std::string> updater_version;
  std::optional<std::uint64_t> expires_in_days;
  std::string url_base;
  std::filesystem::path out;
  std::vector<PackageSpec> files;
};

// A longer expiry than this protects next to nothing, and the time stays within what the
// manifest's time form can write.
constexpr std::uint64_t maximum_expiry_days = 3650;

std::optional<std::uint64_t> parse_whole_number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<std::uint64_t> parse_sequence(const std::string& text) {
  const std::optional<std::uint64_t> value = parse_whole_number(text);
  if (!value) return fail("--sequence needs a whole number");
  return *value;
}

Result<std::uint64_t> parse_expiry_days(const std::string& text) {
  const std::optional<std::uint64_t> value = parse_whole_number(text);
  if (!value || *value < 1 || *value > maximum_expiry_days) {
    return fail("--expires-in needs a whole number of days from 1 to " + std::to_string(maximum_expiry_days));
  }
  return *value;
}

Result<ManifestSpec> parse_arguments(Arguments arguments) {
  ManifestSpec spec;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (i + 1 >= arguments.size()) return fail(option + " requires a value");
    const std::string& value = arguments[++i];
    if (option == "--release") {
      spec.release = value;
    } else if (option == "--sequence") {
      VTX_ASSIGN_OR_RETURN(spec.sequence, parse_sequence(value));
    } else if (option == "--updater-version") {
      spec.updater_version = value;
    } else if (option == "--expires-in") {
      VTX_ASSIGN_OR_RETURN(spec.expires_in_days, parse_expiry_days(value));
    } else if (option == "--url-base") {
      spec.url_base = value;
    } else if (option == "--out") {
      spec.out = value;
    } else if (option == "--package" || option == "--updater" || option == "--chunked") {
      PackageSpec& file = spec.files.emplace_back();
      file.updater = option == "--updater";
      file.file = value;
      if (option == "--chunked") file.chunk_index = value;
    } else if (option == "--platform" && !spec.files.empty()) {
      spec.files.back().platform = value;
    } else if (option == "--electron-executable" && !spec.files.empty() && !spec.files.back().updater &&
               !spec.files.back().chunk_index) {
      spec.files.back().electron_executable = value;
    } else if (option == "--chunk-index" && !spec.files.empty() && !spec.files.back().updater &&
               !spec.files.back().chunk_index) {
      spec.files.back().chunk_index = value;
    } else if (option == "--chunk-store" && !spec.files.empty() && spec.files.back().chunk_index &&
               !spec.files.back().chunk_store) {
      spec.files.back().chunk_store = value;
    } else {
      return fail("unexpected argument: " + option);
    }
  }
  const bool has_game_package =
      std::any_of(spec.files.begin(), spec.files.end(), [](const PackageSpec& file) { return !file.updater; });
  if (spec.release.empty() || spec.out.empty() || !has_game_package) {
    return fail("--release, --out and at least one --package are required");
  }
  for (const PackageSpec& file : spec.files) {
    if (file.chunk_index && !file.chunk_store) return fail("--chunk-store is required for every chunk index");
  }
  return spec;
}

Result<std::string> extracted_tree_digest(const std::filesystem::path& package) {
  VTX_ASSIGN_OR_RETURN(TempDir scratch, TempDir::create(std::filesystem::temp_directory_path(), "vantorix-manifest-"));
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path payload_dir, installation::extract_package(package, scratch.path()));
  return hash_tree(payload_dir);
}

// The payload descriptor and chunk object of a chunked artifact, from its index; a ZIP
// package beside the index must extract to the tree the index describes.
Status describe_chunks(const PackageSpec& package, const std::string& url_base, nlohmann::ordered_json& artifact) {
  VTX_ASSIGN_OR_RETURN(const ChunkIndexFile index, read_chunk_index_file(*package.chunk_index));
  const bool beside_package = *package.chunk_index != package.file;
  if (beside_package) {
    VTX_ASSIGN_OR_RETURN(const std::string tree_sha256, extracted_tree_digest(package.file));
    if (tree_sha256 != index.index.tree_sha256) return fail("package and chunk index hold different trees");
    if (package.electron_executable && *package.electron_executable != index.index.executable) {
      return fail("--electron-executable differs from the chunk index's executable " + index.index.executable);
    }
  }
  artifact["payload"] = {
      {"kind", "electron-tree"}, {"executable", index.index.executable}, {"tree_sha256", index.index.tree_sha256}};
  artifact["chunks"] = {
      {"index",
       {{"url", url_base + package.chunk_index->filename().string()}, {"size", index.size}, {"sha256", index.sha256}}},
      {"store_url", *package.chunk_store}};
  return {};
}

Result<nlohmann::ordered_json> describe_package(const PackageSpec& package, const std::string& url_base) {
  const std::string context = "describe package " + package.file.string();
  VTX_ASSIGN_OR_RETURN_CONTEXT(const platform::FileMetadata metadata, platform::metadata_follow(package.file), context);
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string sha256, hash_file(package.file), context);
  const std::string filename = package.file.filename().string();
  nlohmann::ordered_json artifact = {
      {"platform", package.platform}, {"filename", filename}, {"url", url_base + filename},
      {"size", metadata.size},        {"sha256", sha256},
  };
  if (package.chunk_index.has_value()) {
    VTX_TRY_CONTEXT(describe_chunks(package, url_base, artifact), context);
  } else if (package.electron_executable.has_value()) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string tree_sha256, extracted_tree_digest(package.file), context);
    artifact["payload"] = {
        {"kind", "electron-tree"}, {"executable", *package.electron_executable}, {"tree_sha256", tree_sha256}};
  }
  return artifact;
}

Result<std::string> build_manifest(const ManifestSpec& spec, UtcTime now) {
  nlohmann::ordered_json manifest;
  manifest["schema_version"] = spec.sequence.has_value() ? 2 : 1;
  manifest["sequence"] = spec.sequence.has_value() ? nlohmann::ordered_json(*spec.sequence) : nullptr;
  manifest["release"] = spec.release;
  manifest["artifacts"] = nlohmann::ordered_json::array();
  nlohmann::ordered_json updaters = nlohmann::ordered_json::array();
  for (const PackageSpec& file : spec.files) {
    VTX_ASSIGN_OR_RETURN(nlohmann::ordered_json artifact, describe_package(file, spec.url_base));
    (file.updater ? updaters : manifest["artifacts"]).push_back(std::move(artifact));
  }
  if (spec.updater_version.has_value()) manifest["updater_version"] = *spec.updater_version;
  if (!updaters.empty()) manifest["updaters"] = std::move(updaters);
  if (spec.expires_in_days) {
    manifest["expires"] = format_utc_time(now + std::chrono::days{*spec.expires_in_days});
  }
  const std::string text = manifest.dump(2);
  // Refuse to publish what the updater itself would refuse.
  VTX_ASSIGN_OR_RETURN(const ReleaseManifest parsed, parse_release_manifest(text));
  VTX_TRY_CONTEXT(validate_release_manifest(parsed, now), "validate the new manifest");
  return text;
}

Status make_manifest(Arguments arguments) {
  VTX_ASSIGN_OR_RETURN(const ManifestSpec spec, parse_arguments(arguments));
  VTX_ASSIGN_OR_RETURN(const std::string text, build_manifest(spec, platform::current_utc_time()));
  VTX_TRY_CONTEXT(platform::write_file(spec.out, text), "write " + spec.out.string());
  return {};
}

}  // namespace

int make_manifest_command(Arguments arguments) {
  if (Status made = make_manifest(arguments); !made.has_value()) {
    std::cerr << "vantorix-release make-manifest: " << made.error().to_string() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorix::tools
