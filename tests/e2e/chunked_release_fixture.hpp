#pragma once

// Chunked releases for the tests that run the real updater: a game tree cut into chunks of a
// fixed size (which chunks an update fetches matters here, not where content-defined
// boundaries fall), its chunk store and index served by the release host, and a signed
// manifest whose game artifact is the index itself or the ZIP package of the same tree.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/tree_listing.hpp"
#include "package_reading/chunk_index.hpp"

namespace vantorix::testing {

inline constexpr const char* chunk_index_target = "/downloads/game-windows-x64.vtxindex";
inline constexpr const char* chunk_store_target = "/downloads/chunks/";

struct GameFile {
  std::string bytes;
  bool executable = false;
};
// Relative path ("/" between components) to file.
using GameTree = std::map<std::string, GameFile>;

// The recording game as "vantorix.exe" beside data files: one of three chunks, one of a
// chunk and a piece, an empty one, and one in a nested directory.
GameTree sample_chunked_game(const std::string& version_text);

// Bytes that zstd cannot shrink much, different for each seed: a chunk of them takes about
// its own size on the wire, so that a transfer can be cut in its middle.
std::string noise(std::size_t size, std::uint32_t seed);

// The sample game with a file of twice `half` chunks of noise; `seed` changes the first half.
GameTree game_with_textures(const std::string& version_text, std::uint32_t seed, std::size_t half = 8);

struct ChunkedTree {
  package_reading::ChunkIndex index;
  // Compressed chunk by its digest's hexadecimal text.
  std::map<std::string, std::string> compressed;
};

// Cuts every file into chunks of `chunk_size` bytes (the last one shorter) and compresses
// each; the index names `executable` and carries the tree's digest.
ChunkedTree cut_into_chunks(const GameTree& tree, std::uint32_t chunk_size = 4096,
                            const std::string& executable = "vantorix.exe");

// The request target of a chunk of the store.
std::string chunk_target(std::string_view sha256_hex);
std::string hex_of(const package_reading::ChunkDigest& digest);
// The hexadecimal digests of every chunk of an index.
std::set<std::string> chunk_set(const package_reading::ChunkIndex& index);

enum class ChunkedForm {
  index_only,  // the game artifact is the index file itself
  with_zip,    // the game artifact is the ZIP package, with the chunk object beside it
};

// Adds the tree's chunks to the host's store (kept from earlier releases, as a store is),
// serves `index_bytes` as the index, and a signed manifest for them: the payload descriptor
// names the index's executable and tree digest. With a ZIP, the package of the same tree is
// served as the artifact.
void publish_chunked(ReleaseFixture& release, const ReleaseSpec& spec, const ChunkedTree& chunked,
                     const GameTree& tree, ChunkedForm form, const std::string& index_bytes);
// The same with the index's own canonical bytes.
void publish_chunked(ReleaseFixture& release, const ReleaseSpec& spec, const ChunkedTree& chunked,
                     const GameTree& tree, ChunkedForm form = ChunkedForm::index_only);

// The chunk targets the host served, each once for every request, from its request number
// `from` on.
std::multiset<std::string> served_chunks(const ReleaseHost& host, std::size_t from = 0);

// The chunks of `wanted` that `installed` lacks, as request targets, in the order the
// installation first needs them.
std::vector<std::string> fetch_order(const package_reading::ChunkIndex& wanted,
                                     const std::set<std::string>& installed = {});

std::set<std::string> minus(const std::set<std::string>& all, const std::set<std::string>& removed);
std::multiset<std::string> each_once(const std::set<std::string>& targets);

// Where a chunked installation of `install_dir` stages its tree, kept for the next run when
// it is cut short or fails; as listed by ReleaseFixture::leftovers.
std::filesystem::path chunked_staging_dir(const std::filesystem::path& install_dir);
inline constexpr const char* chunked_staging_leftover = "games/.Vantorix.staged-chunks";
// The staged tree inside it.
std::filesystem::path staged_tree_dir(const std::filesystem::path& install_dir);
// Makes the staging directory of `install_dir` one for `index`, empty, as a run that was cut
// short at its start leaves it.
void stage_for(const std::filesystem::path& install_dir, const package_reading::ChunkIndex& index);
// The chunks of `index` that the staged files hold where the index places them, as request
// targets: what the next run need not fetch.
std::set<std::string> staged_chunks(const std::filesystem::path& install_dir, const package_reading::ChunkIndex& index);

// What list_tree gives for the installed tree of `tree`.
Tree listing_of(const GameTree& tree);

}  // namespace vantorix::testing
