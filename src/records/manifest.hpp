#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/utc_time.hpp"

namespace vantorix {

namespace strict_json {
class Value;
}

// The platform this build installs.
inline constexpr std::string_view release_platform = "windows-x64";

// The Electron-tree payload descriptor of a game package.
struct ElectronTree {
  std::string executable;   // forward-slash relative path below the extracted tree
  std::string tree_sha256;  // tree digest of the extracted tree
  bool operator==(const ElectronTree&) const = default;
};

// Where a chunked release keeps its chunks: the chunk index (an artifact of its own, fetched
// and verified like a package) and the base URL of the chunk store, which serves the chunk of
// digest HEX at `store_url` + "HH/HEX" (HH: the first two hex digits), zstd-compressed.
// Only game artifacts carry it; the artifact itself is then the release's ZIP package, or
// the index file itself when the release has no ZIP package.
// The largest chunk index file the updater reads.
inline constexpr std::uint64_t max_chunk_index_size = 256ull << 20;

struct ChunkedDelivery {
  std::string index_url;
  std::uint64_t index_size = 0;
  std::string index_sha256;
  std::string store_url;  // ends with "/"
  bool operator==(const ChunkedDelivery&) const = default;
};

// One package entry of the manifest, game or updater.
struct ReleaseArtifact {
  std::string platform;
  std::string filename;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<ElectronTree> payload;
  // Manifest key "chunks": {"index": {"url", "size", "sha256"}, "store_url"}.
  std::optional<ChunkedDelivery> chunks;
  bool operator==(const ReleaseArtifact&) const = default;
};

struct ReleaseManifest {
  std::uint32_t schema_version = 0;
  std::optional<std::uint64_t> sequence;
  std::string release;
  std::vector<ReleaseArtifact> artifacts;
  std::optional<std::string> updater_version;
  std::vector<ReleaseArtifact> updaters;
  // After this time the manifest is refused: a host that keeps serving an old signed
  // manifest cannot hide newer releases for longer. Only the object form carries it.
  std::optional<UtcTime> expires;
  bool operator==(const ReleaseManifest&) const = default;
};

// Reads a manifest document; a failure carries the reader's message with line and column.
Result<ReleaseManifest> parse_release_manifest(std::string_view bytes);

// Reads a payload descriptor: an object whose `kind` is "electron-tree". Shared with the
// install receipt, which keeps a copy of the installed artifact's descriptor.
Result<ElectronTree> read_electron_tree(const strict_json::Value& value);

// The manifest rules, in order; the first failing rule's message. The last rule refuses a
// manifest whose expiry is at or before `now`; the first form reads the system clock.
Status validate_release_manifest(const ReleaseManifest& manifest);
Status validate_release_manifest(const ReleaseManifest& manifest, UtcTime now);
Status validate_release_artifact(const ReleaseArtifact& artifact);
Status validate_electron_tree(const ElectronTree& tree);
// The index's size and SHA-256, and a store URL that ends with "/"; the URLs themselves are
// judged when the host policy resolves them.
Status validate_chunked_delivery(const ChunkedDelivery& chunks);

// The artifact is the chunk index itself: the release has no ZIP package, and an updater
// that knows nothing of chunks must not take the index for one.
bool is_chunk_index_only(const ReleaseArtifact& artifact);

// The first artifact whose platform equals `platform` byte for byte.
std::optional<ReleaseArtifact> select_release_artifact(const std::vector<ReleaseArtifact>& artifacts,
                                                       std::string_view platform);

// What a launch needs: an installation directory and the installed release's descriptor.
struct LaunchTarget {
  std::filesystem::path install_dir;
  std::optional<ElectronTree> electron_tree;
  // The release installed there, as its receipt or manifest names it, for the player to see
  // which game a button starts; empty when not known.
  std::string release{};
  bool operator==(const LaunchTarget&) const = default;
};

// The game executable of a tree: the descriptor's path below `root`, else "vantorix.exe".
// Touches nothing on disk.
std::filesystem::path game_executable_path(const std::filesystem::path& root,
                                           const std::optional<ElectronTree>& electron_tree);

}  // namespace vantorix
