/*
 * Loads a chunk index together with the size and SHA-256 of the same bytes it is parsed from, so
 * that all three describe one reading of the file.
 */
#include "chunk_index_file.hpp"

#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {

Result<ChunkIndexFile> read_chunk_index_file(const std::filesystem::path& path) {
  const std::string context = "read chunk index " + display_path(path);
  VTX_ASSIGN_OR_RETURN_CONTEXT(const platform::FileMetadata metadata, platform::metadata_follow(path), context);
  // Checked before the read, so that an oversized file is refused without being loaded; one of
  // exactly the maximum size passes.
  if (metadata.size > package_reading::max_chunk_index_size) {
    return fail(Error::message("chunk index is larger than " + std::to_string(package_reading::max_chunk_index_size) +
                               " bytes")
                    .context(context));
  }
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string bytes, platform::read_file(path), context);
  ChunkIndexFile file;
  VTX_ASSIGN_OR_RETURN_CONTEXT(file.index, package_reading::read_chunk_index(std::as_bytes(std::span(bytes))), context);
  file.size = bytes.size();
  VTX_ASSIGN_OR_RETURN_CONTEXT(file.sha256, sha256_of(std::as_bytes(std::span(bytes))), context);
  return file;
}

}  // namespace vantorix::tools
