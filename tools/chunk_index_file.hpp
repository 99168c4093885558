#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "package_reading/chunk_index.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

// A chunk index file as a manifest names it.
struct ChunkIndexFile {
  package_reading::ChunkIndex index;
  std::uint64_t size = 0;
  std::string sha256;
};

// Reads and validates the index at `path` by the updater's rules, within its size cap.
Result<ChunkIndexFile> read_chunk_index_file(const std::filesystem::path& path);

}  // namespace vantorix::tools
