#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "package_reading/chunk_index.hpp"
#include "support/error.hpp"
#include "web_root_writer.hpp"

namespace vantorix::tools {

// Where a web root serves the chunk store shared by every release, relative to
// downloads/latest.json (and so also the path below downloads/).
inline constexpr std::string_view served_chunk_store = "chunks/";

// Every distinct chunk of `index`, taken from the local chunk store at `store` (the one the
// chunk command wrote), as a file to serve below downloads/chunks/. Each stored chunk is
// read and must decompress to the bytes the index names, so that a damaged local store is
// refused before anything is published: "chunk store {store} does not hold chunk {HH/HEX}
// as the index names it: {cause}".
Result<std::vector<ServedFile>> served_chunks(const package_reading::ChunkIndex& index,
                                              const std::filesystem::path& store);

}  // namespace vantorix::tools
