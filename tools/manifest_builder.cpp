/*
 * Turns a list of release files into the text of a manifest. Each file is measured and hashed; a
 * game tree is described from its chunk index or by extracting the package into a scratch
 * directory. The entries are gathered into game artifacts and updaters, written out as JSON, then
 * parsed back and put through the release preflight. The caller gets the text only if all of that
 * succeeds, and storing it is the caller's task.
 */
#include "manifest_builder.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

#include "chunk_index_file.hpp"
#include "installation/extract_package.hpp"
#include "platform/file_system.hpp"
#include "records/tree_digest.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::tools {
namespace {

// A longer expiry than this protects next to nothing, and the time stays within what the
// manifest's time form can write.
constexpr std::uint64_t maximum_expiry_days = 3650;

// The whole text must be a number: "12x" stops at "x", and an empty text, a sign or a value above
// 64 bits is refused too.
std::optional<std::uint64_t> parse_whole_number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Zero passes here; only the form of the number is checked.
Result<std::uint64_t> parse_sequence(const std::string& text) {
  const std::optional<std::uint64_t> value = parse_whole_number(text);
  if (!value) return fail("--sequence needs a whole number");
  return *value;
}

Result<std::uint64_t> parse_expiry_days(const std::string& text) {
  const std::optional<std::uint64_t> value = parse_whole_number(text);
  // Both ends are included: "1" and "3650" pass, "0" and "3651" do not. The empty case is tested
  // first because the other two read the value.
  if (!value || *value < 1 || *value > maximum_expiry_days) {
    return fail("--expires-in needs a whole number of days from 1 to " + std::to_string(maximum_expiry_days));
  }
  return *value;
}

namespace {

// `scratch` is a local so that it outlives the hashing, which reads the files extracted under it.
Result<std::string> extracted_tree_digest(const std::filesystem::path& package) {
  VTX_ASSIGN_OR_RETURN(TempDir scratch, TempDir::create(std::filesystem::temp_directory_path(), "vantorix-manifest-"));
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path payload_dir, installation::extract_package(package, scratch.path()));
  return hash_tree(payload_dir);
}

// The payload descriptor and chunk object of a chunked artifact, from its index; a ZIP
// package beside the index must extract to the tree the index describes.
Status describe_chunks(const ManifestFile& package, const std::string& url_base, nlohmann::ordered_json& artifact) {
  VTX_ASSIGN_OR_RETURN(const ChunkIndexFile index, read_chunk_index_file(*package.chunk_index));
  // Equal paths mean the index is itself the artifact and there is no ZIP to extract. Paths
  // compare by their spelling, so "game.idx" and "./game.idx" count as different; both fields must
  // be spelled alike.
  const bool beside_package = *package.chunk_index != package.file;
  if (beside_package) {
    VTX_ASSIGN_OR_RETURN(const std::string tree_sha256, extracted_tree_digest(package.file));
    if (tree_sha256 != index.index.tree_sha256) return fail("package and chunk index hold different trees");
    // An executable that was not given is fine, as the payload takes the one from the index.
    if (package.electron_executable && *package.electron_executable != index.index.executable) {
      return fail("--electron-executable differs from the chunk index's executable " + index.index.executable);
    }
  }
  artifact["payload"] = {
      {"kind", "electron-tree"}, {"executable", index.index.executable}, {"tree_sha256", index.index.tree_sha256}};
  // An explicit URL wins over the base. The base is joined as it stands: "files/" and
  // "out/game.idx" give "files/game.idx", so it must bring its own slash. `chunk_store` is read
  // without a test and must be set whenever `chunk_index` is.
  artifact["chunks"] = {
      {"index",
       {{"url", package.chunk_index_url.value_or(url_base + package.chunk_index->filename().string())},
        {"size", index.size},
        {"sha256", index.sha256}}},
      {"store_url", *package.chunk_store}};
  return {};
}

Result<nlohmann::ordered_json> describe_package(const ManifestFile& package, const std::string& url_base) {
  const std::string context = "describe package " + package.file.string();
  // Links are followed, so the size is that of the file behind the link.
  VTX_ASSIGN_OR_RETURN_CONTEXT(const platform::FileMetadata metadata, platform::metadata_follow(package.file), context);
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string sha256, hash_file(package.file), context);
  const std::string filename = package.file.filename().string();
  // ordered_json keeps the order of insertion, so the fields appear in the manifest as listed
  // here.
  nlohmann::ordered_json artifact = {
      {"platform", package.platform}, {"filename", filename}, {"url", package.url.value_or(url_base + filename)},
      {"size", metadata.size},        {"sha256", sha256},
  };
  // The chunk index takes precedence: the tree is then described from it, and an executable path
  // given as well is only compared with it. A file with neither gets no payload entry.
  if (package.chunk_index.has_value()) {
    VTX_TRY_CONTEXT(describe_chunks(package, url_base, artifact), context);
  } else if (package.electron_executable.has_value()) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string tree_sha256, extracted_tree_digest(package.file), context);
    artifact["payload"] = {
        {"kind", "electron-tree"}, {"executable", *package.electron_executable}, {"tree_sha256", tree_sha256}};
  }
  return artifact;
}

// The windows-x64 files the preflight checks: the first game artifact's and the first updater.
ReleaseFiles files_for_this_platform(const ManifestContent& spec) {
  ReleaseFiles files;
  for (const ManifestFile& file : spec.files) {
    if (file.platform != release_platform) continue;
    if (file.updater && !files.updater) {
      files.updater = file.file;
    } else if (!file.updater && !files.game_package) {
      files.game_package = file.file;
      // Taken from the same entry as the package, so that the preflight never pairs a package with
      // another artifact's index.
      files.chunk_index = file.chunk_index;
    }
  }
  return files;
}

}  // namespace

Result<std::string> build_manifest(const ManifestContent& spec, const PreflightSettings& settings) {
  // One moment serves both the expiry and the preflight, so the two cannot disagree about the
  // time.
  const UtcTime now = settings.now;
  nlohmann::ordered_json manifest;
  // A sequence number goes with schema 2; without one the manifest has schema 1 and a null
  // sequence.
  manifest["schema_version"] = spec.sequence.has_value() ? 2 : 1;
  manifest["sequence"] = spec.sequence.has_value() ? nlohmann::ordered_json(*spec.sequence) : nullptr;
  manifest["release"] = spec.release;
  manifest["artifacts"] = nlohmann::ordered_json::array();
  nlohmann::ordered_json updaters = nlohmann::ordered_json::array();
  // Entries keep the order of `spec.files` within each array, and the first file that cannot be
  // described ends the build.
  for (const ManifestFile& file : spec.files) {
    VTX_ASSIGN_OR_RETURN(nlohmann::ordered_json artifact, describe_package(file, spec.url_base));
    (file.updater ? updaters : manifest["artifacts"]).push_back(std::move(artifact));
  }
  if (spec.updater_version.has_value()) manifest["updater_version"] = *spec.updater_version;
  // Left out when empty, whereas "artifacts" is present even without entries.
  if (!updaters.empty()) manifest["updaters"] = std::move(updaters);
  if (spec.expires_in_days) {
    manifest["expires"] = format_utc_time(now + std::chrono::days{*spec.expires_in_days});
  }
  // This same string is parsed, checked and returned, so the preflight judges what the caller will
  // store, not the JSON object it came from.
  const std::string text = manifest.dump(2);
  // Refuse to publish what the updater itself would refuse.
  VTX_ASSIGN_OR_RETURN(const ReleaseManifest parsed, parse_release_manifest(text));
  VTX_TRY_CONTEXT(preflight_release(parsed, files_for_this_platform(spec), settings),
                  "validate the new manifest");
  return text;
}

}  // namespace vantorix::tools
