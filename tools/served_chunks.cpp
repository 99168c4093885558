/*
 * Turns a chunk index into the list of files that a web root must serve for it. served_chunks
 * walks the index in order, finds each distinct chunk in the local store and has
 * check_stored_chunk compare its content with the index before adding it. One decompressor and one
 * scratch buffer serve the whole walk. The first bad chunk ends it with an error and no list.
 */
#include "served_chunks.hpp"

#include <set>

#include "chunk_store.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/zstd_frame.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// The stored file holds the chunk the index names: its compressed size, then its bytes.
Status check_stored_chunk(const fs::path& path, const package_reading::IndexedChunk& chunk,
                          ZstdDecompressor& decompressor, std::vector<std::byte>& scratch) {
  VTX_ASSIGN_OR_RETURN(const platform::FileMetadata metadata, platform::metadata_no_follow(path));
  if (metadata.kind != platform::FileKind::regular) return fail("not a regular file");
  // Compared before the file is read, so that a file of the wrong length is not loaded.
  if (metadata.size != chunk.compressed_size) {
    return fail("holds " + std::to_string(metadata.size) + " bytes, not " + std::to_string(chunk.compressed_size));
  }
  VTX_ASSIGN_OR_RETURN(const std::string frame, platform::read_file(path));
  scratch.resize(chunk.size);
  VTX_TRY(decompressor.decompress(std::as_bytes(std::span(frame)), scratch));
  VTX_ASSIGN_OR_RETURN(const std::string sha256, sha256_of(scratch));
  // The index's digest is of the uncompressed bytes, which is why the chunk has to be unpacked
  // first.
  if (sha256 != hex_lower(std::as_bytes(std::span(chunk.sha256)))) return fail("decompresses to other bytes");
  return {};
}

}  // namespace

Result<std::vector<ServedFile>> served_chunks(const package_reading::ChunkIndex& index, const fs::path& store) {
  VTX_ASSIGN_OR_RETURN(ZstdDecompressor decompressor, ZstdDecompressor::create());
  std::vector<std::byte> scratch;
  std::set<package_reading::ChunkDigest> seen;
  std::vector<ServedFile> files;
  for (const package_reading::IndexedChunk& chunk : index.chunks) {
    // A digest that the index repeats is checked and listed once.
    if (!seen.insert(chunk.sha256).second) continue;
    // The name has the form HH/HEX; below, substr(3) skips the slash at position 2.
    const std::string name = chunk_store_name(chunk.sha256);
    // Joined a component at a time, so that a Windows path takes its own separator.
    const fs::path source = store / platform::path_from_utf8(name.substr(0, 2)) / platform::path_from_utf8(name.substr(3));
    VTX_TRY_CONTEXT(check_stored_chunk(source, chunk, decompressor, scratch),
                    "chunk store " + display_path(store) + " does not hold chunk " + name + " as the index names it");
    files.push_back({source, "downloads/" + std::string(served_chunk_store) + name});
  }
  return files;
}

}  // namespace vantorix::tools
