#pragma once

// Chunks that arrived and verified, kept compressed as the host served them in
// "chunk-cache" in the state directory until the installation they were fetched for commits:
// a run that is cut short, loses its connection or fails leaves them to the next run, which
// fetches only what the cache lacks. An entry is named by the SHA-256 of the chunk's bytes
// (64 lower-case hexadecimal digits) and written through "HEX.tmp-PID". Entries are trusted
// for nothing: each is verified again before its bytes are used.

#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_set>

#include "package_reading/chunk_index.hpp"
#include "release_channel/chunk_download.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "update_check/chunk_plan.hpp"

namespace vantorix::installation {

inline constexpr std::string_view chunk_cache_directory_name = "chunk-cache";

std::filesystem::path chunk_cache_dir(const std::filesystem::path& state_dir);
bool is_chunk_cache_entry_name(std::string_view name);
bool is_chunk_cache_temporary_name(std::string_view name);
// The digest that an entry's name gives; `name` must be one.
package_reading::ChunkDigest digest_of_chunk_cache_entry(std::string_view name);

using ChunkDigestSet = std::unordered_set<package_reading::ChunkDigest, update_check::ChunkDigestHash>;

// A chunk's verified bytes, and whether its cache entry gave them rather than the host.
struct FetchedChunk {
  std::span<const std::byte> bytes;
  bool from_cache = false;
};

class ChunkCache {
 public:
  // Opens the cache of `state_dir` for an installation that fetches `wanted`: every other
  // entry goes, so that the cache never holds more than one release's chunks. Fails when
  // the cache directory cannot be read.
  static Result<ChunkCache> open_for(const std::filesystem::path& state_dir, const ChunkDigestSet& wanted);

  // The chunk from its entry, decoded and verified by `fetcher`, when the entry has the
  // chunk's compressed size and its bytes decompress to the chunk; else an entry there is
  // removed and the chunk fetched from `url`, and kept once it verified.
  Result<FetchedChunk> fetch(release_channel::ChunkFetcher& fetcher, const release_channel::Url& url,
                             const release_channel::ExpectedChunk& expected) const;

  // Removes the cache of `state_dir` and all in it. A cache that stays is emptied by the
  // next installation, so failures are passed over.
  static void empty(const std::filesystem::path& state_dir);

 private:
  explicit ChunkCache(std::filesystem::path directory) : directory_(std::move(directory)) {}
  bool load(std::string_view hex, std::span<std::byte> frame) const;
  void keep(std::string_view hex, std::span<const std::byte> frame) const;

  std::filesystem::path directory_;
};

}  // namespace vantorix::installation
