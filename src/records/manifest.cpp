/*
 * Turns the bytes of a release manifest into structs and then judges them, in two separate stages.
 * The read_* functions check only shape: known fields, types and time format. The validate_*
 * functions hold the rules on values and between fields, so a parsed manifest must still pass
 * validate_release_manifest before it is used. The Electron tree reader and validator also serve
 * the install receipt, so a change to them alters which receipts are accepted. Choosing a
 * platform's artifact and locating the game's executable come after validation.
 */
#include "records/manifest.hpp"

#include <algorithm>
#include <set>

#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "support/hex.hpp"
#include "support/semver.hpp"
#include "support/strict_json.hpp"
#include "support/text.hpp"
#include "support/updater_version.hpp"
#include "support/windows_names.hpp"

namespace vantorix {
namespace {

using strict_json::Field;
using strict_json::object_only_field;
using strict_json::optional_field;
using strict_json::Record;
using strict_json::Value;

// The first updater that can install Electron-tree releases.
constexpr std::string_view electron_tree_minimum_updater = "0.5.0";
// The same version as the text above in comparable form. The two must change together: this one
// decides, the text only appears in the error message.
const SemanticVersion electron_tree_minimum_version{.major = 0, .minor = 5, .patch = 0, .pre_release = {}, .build = {}};

// 2^31 = 2147483648 bytes, itself still allowed. The one is widened first because a 32-bit int
// cannot hold the result.
constexpr std::uint64_t maximum_artifact_size = std::uint64_t{1} << 31;

constexpr Field electron_tree_fields[] = {{"kind"}, {"executable"}, {"tree_sha256"}};
constexpr Field artifact_fields[] = {{"platform"}, {"filename"}, {"url"},
                                     {"size"},     {"sha256"},   optional_field("payload"),
                                     object_only_field("chunks")};
constexpr Field chunked_delivery_fields[] = {{"index"}, {"store_url"}};
constexpr Field chunk_index_fields[] = {{"url"}, {"size"}, {"sha256"}};
constexpr Field manifest_fields[] = {{"schema_version"},         optional_field("sequence"),
                                     {"release"},                {"artifacts"},
                                     optional_field("updater_version"), optional_field("updaters"),
                                     object_only_field("expires")};

// Both failures, a value that is no string and a string that is no such time, are tied to the
// value they came from.
Result<UtcTime> read_utc_time(Value value) {
  VTX_ASSIGN_OR_RETURN(const std::string text, value.string());
  const std::optional<UtcTime> time = parse_utc_time(text);
  if (!time) return fail(value.error("expected a UTC time YYYY-MM-DDTHH:MM:SSZ, found " + quoted_literal(text)));
  return *time;
}

// The nested index record is flattened into the index_ members. Sizes, hashes and the form of the
// store URL are left to validate_chunked_delivery.
Result<ChunkedDelivery> read_chunked_delivery(Value value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open(value, chunked_delivery_fields));
  VTX_ASSIGN_OR_RETURN(const Record index, Record::open(record.required("index"), chunk_index_fields));
  ChunkedDelivery chunks;
  VTX_ASSIGN_OR_RETURN(chunks.index_url, index.required("url").string());
  VTX_ASSIGN_OR_RETURN(chunks.index_size, index.required("size").u64());
  VTX_ASSIGN_OR_RETURN(chunks.index_sha256, index.required("sha256").string());
  VTX_ASSIGN_OR_RETURN(chunks.store_url, record.required("store_url").string());
  return chunks;
}

// A null payload or chunks reads the same as a missing one. Updater packages are read here too, so
// one that carries either still parses and is refused only by validate_release_manifest.
Result<ReleaseArtifact> read_artifact(Value value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open(value, artifact_fields));
  ReleaseArtifact artifact;
  VTX_ASSIGN_OR_RETURN(artifact.platform, record.required("platform").string());
  VTX_ASSIGN_OR_RETURN(artifact.filename, record.required("filename").string());
  VTX_ASSIGN_OR_RETURN(artifact.url, record.required("url").string());
  VTX_ASSIGN_OR_RETURN(artifact.size, record.required("size").u64());
  VTX_ASSIGN_OR_RETURN(artifact.sha256, record.required("sha256").string());
  if (const auto payload = record.nullable("payload")) {
    VTX_ASSIGN_OR_RETURN(artifact.payload, read_electron_tree(*payload));
  }
  if (const auto chunks = record.nullable("chunks")) {
    VTX_ASSIGN_OR_RETURN(artifact.chunks, read_chunked_delivery(*chunks));
  }
  return artifact;
}

// Keeps the order of the document, which decides the match in select_release_artifact. One bad
// element fails the whole list.
Result<std::vector<ReleaseArtifact>> read_artifacts(Value value) {
  VTX_ASSIGN_OR_RETURN(const std::vector<Value> elements, value.elements());
  std::vector<ReleaseArtifact> artifacts;
  artifacts.reserve(elements.size());
  for (const Value& element : elements) {
    VTX_ASSIGN_OR_RETURN(ReleaseArtifact artifact, read_artifact(element));
    artifacts.push_back(std::move(artifact));
  }
  return artifacts;
}

Result<ReleaseManifest> read_manifest(Value value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open(value, manifest_fields));
  ReleaseManifest manifest;
  VTX_ASSIGN_OR_RETURN(manifest.schema_version, record.required("schema_version").u32());
  if (const auto sequence = record.nullable("sequence")) {
    VTX_ASSIGN_OR_RETURN(manifest.sequence, sequence->u64());
  }
  VTX_ASSIGN_OR_RETURN(manifest.release, record.required("release").string());
  VTX_ASSIGN_OR_RETURN(manifest.artifacts, read_artifacts(record.required("artifacts")));
  if (const auto version = record.nullable("updater_version")) {
    VTX_ASSIGN_OR_RETURN(manifest.updater_version, version->string());
  }
  // Absent means no updater packages; null is not a list and is refused.
  if (const auto updaters = record.optional("updaters")) {
    VTX_ASSIGN_OR_RETURN(manifest.updaters, read_artifacts(*updaters));
  }
  if (const auto expires = record.nullable("expires")) {
    VTX_ASSIGN_OR_RETURN(manifest.expires, read_utc_time(*expires));
  }
  return manifest;
}

// One normal Windows path component and nothing else. A colon is refused anywhere: at the
// start it is a drive prefix, elsewhere it names an alternate data stream of another file.
// NUL is refused because the operating system would cut the name short there.
bool is_bare_file_name(std::string_view name) {
  // The length 4 is given because the set itself ends in NUL: built from the bare literal, the
  // view would stop before it and let NUL through. An empty name passes this test, so
  // validate_release_artifact refuses it beforehand.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos && name != "." &&
         name != "..";
}

// Splitting at "/" also catches the empty path, a leading "/" and a trailing one.
bool is_normalized_relative_path(std::string_view path) {
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  const std::vector<std::string_view> segments = split(path, '/');
  // "bin/app.exe" passes; "bin//app.exe" has an empty middle segment and fails. Refusing ".."
  // keeps the path from climbing out of the root that game_executable_path joins it to.
  return std::none_of(segments.begin(), segments.end(), [](std::string_view segment) {
    return segment.empty() || segment == "." || segment == "..";
  });
}

}  // namespace

// The kind is checked but not stored, so a tree in memory always stands for "electron-tree"; the
// receipt writer puts that text back as a constant.
Result<ElectronTree> read_electron_tree(const Value& value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open_object(value, electron_tree_fields));
  const Value kind = record.required("kind");
  VTX_ASSIGN_OR_RETURN(const std::string kind_text, kind.string());
  if (kind_text != "electron-tree") {
    return fail(kind.error("unknown payload kind " + quoted_literal(kind_text) + ", expected \"electron-tree\""));
  }
  ElectronTree tree;
  VTX_ASSIGN_OR_RETURN(tree.executable, record.required("executable").string());
  VTX_ASSIGN_OR_RETURN(tree.tree_sha256, record.required("tree_sha256").string());
  return tree;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view bytes) {
  return strict_json::read_document(bytes, read_manifest);
}

// Reads the clock once and hands it on; the overload below judges expiry by whatever time it is
// given.
Status validate_release_manifest(const ReleaseManifest& manifest) {
  return validate_release_manifest(manifest, platform::current_utc_time());
}

// Returns the first failure found. Expiry is tested last, so an expired manifest with another
// defect reports that defect instead.
Status validate_release_manifest(const ReleaseManifest& manifest, UtcTime now) {
  if (manifest.schema_version != 1 && manifest.schema_version != 2) return fail("unsupported release manifest schema");
  if (is_blank(manifest.release)) return fail("release identifier is empty");
  if (manifest.sequence) {
    if (*manifest.sequence == 0) return fail("release manifest sequence must be positive");
    // Sequence 5 may still lack an updater version; 6 may not. A manifest without a sequence gets
    // past this only under schema 1.
    if (*manifest.sequence >= 6 && !manifest.updater_version) {
      return fail("release sequence 6+ requires updater self-update metadata");
    }
  } else if (manifest.schema_version == 2) {
    return fail("release manifest schema 2 requires a sequence");
  }

  const bool has_electron_tree = std::any_of(manifest.artifacts.begin(), manifest.artifacts.end(),
                                             [](const ReleaseArtifact& artifact) { return artifact.payload.has_value(); });
  if (!manifest.updater_version) {
    if (has_electron_tree) return fail("Electron tree releases require updater self-update metadata");
  } else {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const SemanticVersion version, parse_semantic_version(*manifest.updater_version),
                                 "release updater version is invalid");
    if (manifest.updaters.empty()) return fail("release updater version has no updater packages");
    // Holds views of the platform strings inside the manifest, which outlives the set and is not
    // changed here.
    std::set<std::string_view> platforms;
    for (const ReleaseArtifact& updater : manifest.updaters) {
      // Tested before the general artifact check, which would otherwise answer chunks without a
      // payload by asking for a payload descriptor, the very thing refused for updaters below.
      if (updater.chunks) return fail("updater packages cannot carry chunks");
      VTX_TRY(validate_release_artifact(updater));
      if (updater.payload) return fail("updater packages cannot carry a game payload descriptor");
      if (!platforms.insert(updater.platform).second) {
        return fail("release contains duplicate updater packages for " + updater.platform);
      }
    }
    // Version 0.4.9 is refused and 0.5.0 passes. The rule looks at the version the manifest
    // announces, not at the updater now running.
    if (has_electron_tree && version < electron_tree_minimum_version) {
      return fail("Electron tree releases require updater " + std::string(electron_tree_minimum_updater) +
                  " or newer");
    }
    // The constant is parsed only once an index-only artifact was found, and its result is
    // unwrapped without a check, so it must stay a valid semantic version.
    if (std::any_of(manifest.artifacts.begin(), manifest.artifacts.end(), is_chunk_index_only) &&
        version < parse_semantic_version(first_chunk_aware_updater_version).value()) {
      return fail("index-only releases require updater " + std::string(first_chunk_aware_updater_version) +
                  " or newer");
    }
  }

  for (const ReleaseArtifact& artifact : manifest.artifacts) VTX_TRY(validate_release_artifact(artifact));
  // The expiry second itself already counts as expired: with both times at 12:00:00 the manifest
  // is refused. Without the field it does not expire.
  if (manifest.expires && *manifest.expires <= now) {
    return fail("release manifest expired at " + format_utc_time(*manifest.expires));
  }
  return {};
}

// Serves game artifacts and updater packages alike; what only updaters may not carry is checked by
// the caller.
Status validate_release_artifact(const ReleaseArtifact& artifact) {
  if (artifact.filename.empty()) return fail("artifact filename is empty");
  if (artifact.size < 1 || artifact.size > maximum_artifact_size) return fail("artifact size is invalid");
  if (!is_sha256_hex(artifact.sha256, HexLetters::lower_case_only)) return fail("artifact SHA-256 is invalid or not canonical lowercase");
  if (!is_bare_file_name(artifact.filename)) return fail("artifact filename contains a path");
  // On Windows a name such as NUL or CON opens a device, not a file in the directory.
  if (is_windows_device_name(artifact.filename)) return fail("artifact filename is a Windows device name");
  if (artifact.payload) VTX_TRY(validate_electron_tree(*artifact.payload));
  if (artifact.chunks) {
    if (!artifact.payload) return fail("chunked artifacts require a payload descriptor");
    VTX_TRY(validate_chunked_delivery(*artifact.chunks));
  }
  return {};
}

// An index size of 0 is refused, and so is an empty store URL, as it has no final "/".
Status validate_chunked_delivery(const ChunkedDelivery& chunks) {
  if (chunks.index_size < 1 || chunks.index_size > max_chunk_index_size) return fail("chunk index size is invalid");
  if (!is_sha256_hex(chunks.index_sha256, HexLetters::lower_case_only)) {
    return fail("chunk index SHA-256 is invalid or not canonical lowercase");
  }
  if (!chunks.store_url.ends_with('/')) return fail("chunk store URL must end with \"/\"");
  return {};
}

// True when the artifact's own URL, size and hash are those of its chunk index, so it names no
// separate package. A difference in any one of the three makes it false.
bool is_chunk_index_only(const ReleaseArtifact& artifact) {
  return artifact.chunks && artifact.url == artifact.chunks->index_url && artifact.size == artifact.chunks->index_size &&
         artifact.sha256 == artifact.chunks->index_sha256;
}

// An empty executable is refused too: splitting it gives one empty segment.
Status validate_electron_tree(const ElectronTree& tree) {
  if (!is_normalized_relative_path(tree.executable)) return fail("Electron executable must be a normalized relative path");
  if (!is_sha256_hex(tree.tree_sha256, HexLetters::lower_case_only)) return fail("Electron tree SHA-256 is invalid");
  return {};
}

// The match is exact, letter case included, and the first in list order wins. The result is a
// copy, so it does not depend on the list staying alive.
std::optional<ReleaseArtifact> select_release_artifact(const std::vector<ReleaseArtifact>& artifacts,
                                                       std::string_view platform) {
  const auto found = std::find_if(artifacts.begin(), artifacts.end(),
                                  [&](const ReleaseArtifact& artifact) { return artifact.platform == platform; });
  if (found == artifacts.end()) return std::nullopt;
  return *found;
}

// Joined piece by piece, so "bin/app.exe" becomes root, "bin", "app.exe" with the system's own
// separators. The tree must have passed validate_electron_tree: joining a piece such as "C:" on
// Windows could replace the root instead of extending it.
std::filesystem::path game_executable_path(const std::filesystem::path& root,
                                           const std::optional<ElectronTree>& electron_tree) {
  if (!electron_tree) return root / "vantorix.exe";
  std::filesystem::path path = root;
  for (const std::string_view piece : split(electron_tree->executable, '/')) path /= platform::path_from_utf8(piece);
  return path;
}

}  // namespace vantorix
