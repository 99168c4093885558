/*
 * Works out what a chunked update must fetch and what the installed release can supply.
 * Preparation resolves the addresses, downloads and parses the chunk index, and checks it against
 * the manifest before looking up the index kept for the installed tree. Both indexes then go to
 * the planner, which compares chunks by digest.
 */
#include "update_check/chunk_plan.hpp"

#include <span>
#include <unordered_set>

#include "release_channel/chunk_download.hpp"
#include "release_channel/release_host_policy.hpp"

namespace vantorix::update_check {

// Reused bytes are counted at full size, fetched ones at compressed size. If A, B, A are wanted
// and A is installed with 100 bytes, while B takes 40 compressed, the result is 100 reused and one
// chunk of 40 to fetch. A null `installed` means that everything is fetched.
ChunkTransfer plan_chunk_transfer(const package_reading::ChunkIndex& wanted,
                                  const package_reading::ChunkIndex* installed) {
  std::unordered_set<package_reading::ChunkDigest, ChunkDigestHash> present;
  if (installed != nullptr) {
    for (const package_reading::IndexedChunk& chunk : installed->chunks) present.insert(chunk.sha256);
  }
  std::unordered_set<package_reading::ChunkDigest, ChunkDigestHash> counted;
  ChunkTransfer transfer;
  for (const package_reading::IndexedChunk& chunk : wanted.chunks) {
    // A digest that occurs again in the index adds nothing to the totals.
    if (!counted.insert(chunk.sha256).second) continue;
    if (present.contains(chunk.sha256)) {
      transfer.bytes_reused += chunk.size;
    } else {
      ++transfer.chunks_to_fetch;
      transfer.bytes_to_fetch += chunk.compressed_size;
    }
  }
  return transfer;
}

Result<ChunkedUpdate> prepare_chunked_update(const ChunkedUpdateInputs& inputs) {
  // The caller must pass an artifact whose `chunks` is set; only the payload is tested here.
  const ChunkedDelivery& delivery = *inputs.artifact.chunks;
  if (!inputs.artifact.payload.has_value()) return fail("chunked release has no payload descriptor");
  VTX_ASSIGN_OR_RETURN(release_channel::ChunkUrls urls,
                       release_channel::resolve_chunk_urls(inputs.manifest_url, delivery, inputs.allow_test));
  VTX_ASSIGN_OR_RETURN(std::string bytes, release_channel::download_chunk_index(inputs.client, urls.index, delivery, inputs.received));
  VTX_ASSIGN_OR_RETURN_CONTEXT(package_reading::ChunkIndex index,
                               package_reading::read_chunk_index(std::as_bytes(std::span(bytes.data(), bytes.size()))),
                               "read chunk index");
  // The index must describe the same tree and executable as the manifest, or the plan would be
  // made for another release.
  if (index.tree_sha256 != inputs.artifact.payload->tree_sha256) {
    return fail("chunk index tree digest does not match manifest");
  }
  if (index.executable != inputs.artifact.payload->executable) {
    return fail("chunk index game executable does not match manifest");
  }
  std::optional<KeptChunkIndex> installed;
  // With no installed digest or no kept index the update still goes ahead, planned as a full
  // fetch.
  if (inputs.installed_tree_sha256.has_value()) {
    installed = find_kept_chunk_index(inputs.state_dir, *inputs.installed_tree_sha256);
  }
  // Equal digests list the same files in the same order, one identity for each.
  if (installed.has_value() && inputs.installed_identities != nullptr &&
      inputs.installed_identities->size() == installed->index.files.size()) {
    // This empties the caller's list, so its old content must not be relied on after the call.
    installed->file_identities = std::move(*inputs.installed_identities);
  }
  // Must run before the return statement, which moves both indexes into the result.
  const ChunkTransfer transfer = plan_chunk_transfer(index, installed.has_value() ? &installed->index : nullptr);
  return ChunkedUpdate{std::move(index), std::move(bytes), delivery.index_sha256, std::move(urls.store),
                       std::move(installed), transfer};
}

}  // namespace vantorix::update_check
