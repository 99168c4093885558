/*
 * Keeps chunks as compressed files named by the digest of their uncompressed bytes. A name that
 * exists is decompressed and compared; a missing one is compressed, written to a temporary file
 * beside its place and renamed. A writer that loses the race for a name falls back to the
 * comparison. The lane passed in lends its compressor, decompressor and scratch buffer to the
 * call, so two threads must not use one lane at once.
 */
#include "chunk_store.hpp"

#include <algorithm>
#include <cstring>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

// An existing chunk file must hold exactly `bytes`.
Status check_stored(const platform::Path& path, std::span<const std::byte> bytes, std::uint32_t compressed_limit,
                    ChunkStoreLane& lane, std::uint32_t& compressed_size) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const platform::FileMetadata metadata, platform::metadata_no_follow(path),
                               "read stored chunk " + display_path(path));
  const Error other = Error::message("chunk store holds other bytes as " + display_path(path));
  // Kind and size are judged before the read, so that a link or an oversized file is refused
  // without being loaded.
  if (metadata.kind != platform::FileKind::regular || metadata.size < 1 || metadata.size > compressed_limit) {
    return fail(other);
  }
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string frame, platform::read_file(path),
                               "read stored chunk " + display_path(path));
  lane.scratch.resize(bytes.size());
  const Status decompressed = lane.decompressor.decompress(std::as_bytes(std::span(frame)), lane.scratch);
  // Contents are compared, not frames, so a chunk stored at another zstd level still matches.
  if (!decompressed.has_value() || !std::ranges::equal(lane.scratch, bytes)) return fail(other);
  // The size of the file in the store, which may differ from what this lane's level would give;
  // the index has to describe the stored file.
  compressed_size = static_cast<std::uint32_t>(frame.size());
  return {};
}

}  // namespace

std::string chunk_store_name(const package_reading::ChunkDigest& sha256) {
  const std::string hex = hex_lower(std::as_bytes(std::span(sha256)));
  return hex.substr(0, 2) + "/" + hex;
}

Result<ChunkStoreLane> make_chunk_store_lane(int level) {
  VTX_ASSIGN_OR_RETURN(ZstdCompressor compressor, ZstdCompressor::create(level));
  VTX_ASSIGN_OR_RETURN(ZstdDecompressor decompressor, ZstdDecompressor::create());
  return ChunkStoreLane{std::move(compressor), std::move(decompressor), {}};
}

Result<StoredChunk> store_chunk(const platform::Path& root, const package_reading::ChunkDigest& sha256,
                                std::span<const std::byte> bytes, std::uint32_t compressed_limit,
                                ChunkStoreLane& lane) {
  // For a digest starting "ab12" the name is "ab/ab12...": characters 0 and 1 are the folder, and
  // the file name starts at 3, past the slash.
  const std::string name = chunk_store_name(sha256);
  // Joined a component at a time, so that the path takes this system's separator.
  const platform::Path path =
      root / platform::path_from_utf8(name.substr(0, 2)) / platform::path_from_utf8(name.substr(3));
  StoredChunk stored;
  Result<platform::FileMetadata> existing = platform::metadata_no_follow(path);
  // An error other than "not found" goes this way too: check_stored asks for the metadata again
  // and reports a failure with its context, and nothing is written.
  if (existing.has_value() || !existing.error().is_not_found()) {
    VTX_TRY(check_stored(path, bytes, compressed_limit, lane, stored.compressed_size));
    return stored;
  }

  VTX_ASSIGN_OR_RETURN(const std::vector<std::byte> frame, lane.compressor.compress(bytes));
  if (frame.size() > compressed_limit) {
    return fail("chunk " + name + " compresses to more than " + std::to_string(compressed_limit) + " bytes");
  }
  const platform::Path folder = path.parent_path();
  const std::string context = "store chunk " + display_path(path);
  VTX_TRY_CONTEXT(platform::create_directories(folder), context);
  // Hidden from a listing of chunk names, and unique to this process and chunk. Appended
  // piece by piece: GCC 12 at -O3 warns falsely of an overlap in "." + std::string.
  std::string temporary_name = ".";
  temporary_name += std::string_view(name).substr(3);
  temporary_name += '.';
  temporary_name += std::to_string(platform::process_id());
  temporary_name += ".tmp";
  const platform::Path temporary = folder / platform::path_from_utf8(temporary_name);
  {
    // Truncating takes over a temporary file left behind by an earlier process with the same id.
    VTX_ASSIGN_OR_RETURN_CONTEXT(platform::File file, platform::File::create_truncate(temporary), context);
    VTX_TRY_CONTEXT(file.write_all(frame), context);
    // Closed by hand so that a failure to close is reported, and before the rename so that the
    // file is complete when it gets its final name.
    VTX_TRY_CONTEXT(file.close(), context);
  }
  const Status renamed = platform::rename_no_replace(temporary, path);
  if (!renamed.has_value()) {
    const bool raced = renamed.error().is_already_exists();
    // The temporary file goes whether the race was lost or the rename failed otherwise.
    VTX_TRY_CONTEXT(platform::remove_name(temporary), context);
    if (!raced) return fail(Error(renamed.error()).context(context));
    // Another writer stored it meanwhile: it must hold these bytes too.
    VTX_TRY(check_stored(path, bytes, compressed_limit, lane, stored.compressed_size));
    return stored;
  }
  stored.compressed_size = static_cast<std::uint32_t>(frame.size());
  stored.added = true;
  return stored;
}

}  // namespace vantorix::tools
