#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "package_reading/chunk_index.hpp"
#include "records/manifest.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "system_support/operation_progress.hpp"
#include "update_check/kept_chunk_index.hpp"

namespace vantorix::update_check {

// Chunk digests are uniformly distributed already: their first bytes are a hash.
struct ChunkDigestHash {
  std::size_t operator()(const package_reading::ChunkDigest& digest) const {
    std::size_t hash = 0;
    std::memcpy(&hash, digest.data(), sizeof hash);
    return hash;
  }
};
using ChunkDigestSet = std::unordered_set<package_reading::ChunkDigest, ChunkDigestHash>;

// What a chunked installation moves: each distinct chunk of the new tree is either read
// from the installed files or fetched once.
struct ChunkTransfer {
  std::uint64_t chunks_to_fetch = 0;
  // The compressed bytes of the chunks to fetch.
  std::uint64_t bytes_to_fetch = 0;
  // The bytes of the chunks the installed files already hold.
  std::uint64_t bytes_reused = 0;
  bool operator==(const ChunkTransfer&) const = default;
};

// Plans against the index of the installed tree, or against nothing.
ChunkTransfer plan_chunk_transfer(const package_reading::ChunkIndex& wanted,
                                  const package_reading::ChunkIndex* installed);

// The chunked form of the chosen game artifact, as the check prepared it.
struct ChunkedUpdate {
  package_reading::ChunkIndex index;
  // The verified index file, kept in the state directory once the release is installed.
  std::string index_bytes;
  std::string index_sha256;
  // Checked by the host policy; chunk paths below it stay on its host.
  release_channel::Url store_url;
  // The kept index of the installed tree, when its tree digest is the one the check computed.
  std::optional<KeptChunkIndex> installed;
  ChunkTransfer transfer;
};

struct ChunkedUpdateInputs {
  const release_channel::ReleaseClient& client;
  const release_channel::Url& manifest_url;
  const ReleaseArtifact& artifact;  // carries `chunks` and `payload`
  bool allow_test = false;
  const std::filesystem::path& state_dir;
  const std::optional<std::string>& installed_tree_sha256;
  // The identities the digest of `installed_tree_sha256` took, if any: moved into the kept
  // index that describes that tree.
  TreeFileIdentities* installed_identities = nullptr;
  // Follows the index's request as fetch_bounded's `received` does, when given.
  ProgressSink* received = nullptr;
};

// Fetches and verifies the index, checks it against the artifact's payload descriptor, finds
// the kept index of the installed tree and plans the transfer.
Result<ChunkedUpdate> prepare_chunked_update(const ChunkedUpdateInputs& inputs);

}  // namespace vantorix::update_check
