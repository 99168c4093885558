#include "installation/assemble_chunked_tree.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <iostream>
#include <optional>
#include <unordered_map>
#include <vector>

#include "installation/chunk_cache.hpp"
#include "installation/chunk_prefetch.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "release_channel/chunk_download.hpp"
#include "release_channel/release_host_policy.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "system_support/progress_line.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;
using package_reading::ChunkDigest;
using package_reading::ChunkIndex;
using package_reading::IndexedChunk;
using package_reading::IndexedFile;

std::string mebibytes(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

void print_download_line(const update_check::ChunkTransfer& transfer) {
  std::cout << "Downloading " << transfer.chunks_to_fetch << (transfer.chunks_to_fetch == 1 ? " chunk (" : " chunks (")
            << mebibytes(transfer.bytes_to_fetch) << " MiB; " << mebibytes(transfer.bytes_reused)
            << " MiB reused from the installed game)..." << std::endl;
}

std::string hex_of(const ChunkDigest& digest) { return hex_lower(std::as_bytes(std::span(digest))); }

// Where a chunk's bytes can be read without fetching them.
struct ChunkPlace {
  fs::path file;
  std::uint64_t offset = 0;
  bool installed = false;  // in the installed tree, by the kept index
};

using ChunkPlaces = std::unordered_map<ChunkDigest, ChunkPlace, update_check::ChunkDigestHash>;

// Every chunk of the kept index at its first place in the installed tree.
ChunkPlaces installed_places(const update_check::UpdateCheck& check) {
  ChunkPlaces places;
  if (!check.chunked->installed.has_value()) return places;
  const ChunkIndex& index = check.chunked->installed->index;
  for (const IndexedFile& file : index.files) {
    const fs::path path = check.locations.install_dir / platform::path_from_utf8(file.path);
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      places.try_emplace(index.chunks[chunk].sha256, ChunkPlace{path, offset, true});
      offset += index.chunks[chunk].size;
    }
  }
  return places;
}

// Reads chunks from files, keeping the last file open: a file's chunks usually follow one another.
class PlaceReader {
 public:
  // The chunk's bytes when the place still holds them: read in full and hashed to its digest.
  std::optional<std::span<const std::byte>> read(const ChunkPlace& place, const IndexedChunk& chunk,
                                                 std::span<std::byte> buffer) {
    if (!file_.has_value() || path_ != place.file) {
      file_.reset();
      Result<platform::File> opened = platform::File::open_read_no_follow(place.file);
      if (!opened.has_value()) return std::nullopt;
      file_ = std::move(opened).value();
      path_ = place.file;
    }
    const std::span<std::byte> bytes = buffer.first(chunk.size);
    const Result<std::size_t> got = file_->read_at(bytes, place.offset);
    if (!got.has_value() || *got != bytes.size()) return std::nullopt;
    Result<Sha256> sha = Sha256::create();
    if (!sha.has_value()) return std::nullopt;
    sha->update(bytes);
    const Result<std::string> digest = sha->finish();
    if (!digest.has_value() || *digest != hex_of(chunk.sha256)) return std::nullopt;
    return bytes;
  }

 private:
  fs::path path_;
  std::optional<platform::File> file_;
};

// An integer of the tree digest's stream: 8 bytes, little-endian.
std::string little_endian(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return bytes;
}

// Fetch lanes, each one request in flight: enough to keep a long round trip's pipe full,
// within a memory budget: each lane holds one chunk compressed and decompressed.
constexpr std::size_t max_fetch_lanes = VANTORIX_CHUNK_FETCH_LANES;
// A host without HTTP/2 gets fewer connections than lanes, so that each always has a request
// waiting: one that idles between chunks restarts slowly, its congestion window shrunk.
constexpr std::size_t max_fetch_connections = VANTORIX_CHUNK_FETCH_CONNECTIONS;
constexpr std::size_t fetch_memory_budget = std::size_t{64} << 20;

std::size_t fetch_lanes(const ChunkIndex& index, std::size_t chunks_to_fetch) {
  const std::size_t per_lane =
      std::size_t{index.largest_chunk_size} + package_reading::max_compressed_chunk_size(index.largest_chunk_size);
  const std::size_t affordable = std::max<std::size_t>(1, fetch_memory_budget / per_lane);
  return std::min({max_fetch_lanes, affordable, chunks_to_fetch});
}

Result<release_channel::ChunkFetcher> fetcher_for(const update_check::UpdateCheck& check,
                                                  std::shared_ptr<release_channel::HttpSession> session) {
  const std::uint32_t largest = check.chunked->index.largest_chunk_size;
  return release_channel::ChunkFetcher::create(check.client, std::move(session), largest,
                                               package_reading::max_compressed_chunk_size(largest));
}

// The chunks no place holds, each once, in the order the files first need them.
std::vector<IndexedChunk> chunks_to_fetch(const ChunkIndex& index, const ChunkPlaces& places) {
  std::unordered_map<ChunkDigest, bool, update_check::ChunkDigestHash> seen;
  std::vector<IndexedChunk> chunks;
  for (const IndexedChunk& chunk : index.chunks) {
    if (places.contains(chunk.sha256) || !seen.try_emplace(chunk.sha256, true).second) continue;
    chunks.push_back(chunk);
  }
  return chunks;
}

class TreeAssembler {
 public:
  // Fetching starts at once, ahead of the writing.
  static Result<std::unique_ptr<TreeAssembler>> start(const update_check::UpdateCheck& check, const fs::path& root) {
    VTX_ASSIGN_OR_RETURN(Sha256 tree, Sha256::create());
    auto assembler = std::unique_ptr<TreeAssembler>(new TreeAssembler(check, root, std::move(tree)));
    // Entries of chunks this installation does not fetch are of no use to any later run.
    ChunkDigestSet wanted;
    for (const IndexedChunk& chunk : assembler->to_fetch_) wanted.insert(chunk.sha256);
    VTX_ASSIGN_OR_RETURN(ChunkCache cache, ChunkCache::open_for(check.locations.state_dir, wanted));
    assembler->cache_.emplace(std::move(cache));
    const std::size_t lanes = fetch_lanes(assembler->index_, assembler->to_fetch_.size());
    VTX_ASSIGN_OR_RETURN_CONTEXT(assembler->session_, release_channel::HttpSession::start(std::min(lanes, max_fetch_connections)),
                                 "prepare chunk downloads");
    std::vector<release_channel::ChunkFetcher> fetchers;
    while (fetchers.size() < lanes) {
      VTX_ASSIGN_OR_RETURN(release_channel::ChunkFetcher fetcher, fetcher_for(check, assembler->session_));
      fetchers.push_back(std::move(fetcher));
    }
    assembler->prefetch_.emplace(assembler->to_fetch_, check.chunked->store_url, *assembler->cache_,
                                 std::move(fetchers));
    return assembler;
  }

  Status write_file(const IndexedFile& file) {
    tree_.update(little_endian(file.path.size()));
    tree_.update(file.path);
    tree_.update("F");
    tree_.update(little_endian(file.size));
    const fs::path path = root_ / platform::path_from_utf8(file.path);
    VTX_TRY(platform::create_directories(path.parent_path()));
    VTX_ASSIGN_OR_RETURN(platform::File output, platform::File::create_truncate(path, file.executable));
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      const IndexedChunk& expected = index_.chunks[chunk];
      VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> bytes, chunk_bytes(expected));
      VTX_TRY(output.write_all(bytes));
      tree_.update(bytes);
      places_.try_emplace(expected.sha256, ChunkPlace{path, offset, false});
      offset += expected.size;
    }
    return output.close();
  }

  // The tree digest of everything written.
  Result<std::string> finish() {
    progress_.finish();
    return tree_.finish();
  }

 private:
  TreeAssembler(const update_check::UpdateCheck& check, const fs::path& root, Sha256 tree)
      : check_(check),
        index_(check.chunked->index),
        root_(root),
        places_(installed_places(check)),
        to_fetch_(chunks_to_fetch(index_, places_)),
        read_buffer_(index_.largest_chunk_size),
        progress_(ProgressLine::on_standard_error("Downloading", check.chunked->transfer.bytes_to_fetch)),
        tree_(std::move(tree)) {}

  // A chunk without a place is met first where the list to fetch has it next: places only
  // come from the writing of a chunk, or go when they no longer hold theirs.
  Result<std::span<const std::byte>> chunk_bytes(const IndexedChunk& chunk) {
    const auto place = places_.find(chunk.sha256);
    if (place == places_.end()) return fetched(prefetch_->next(), chunk);
    if (std::optional<std::span<const std::byte>> bytes = reader_.read(place->second, chunk, read_buffer_)) {
      return *bytes;
    }
    if (place->second.installed) discard_kept_index();
    places_.erase(place);
    return fetched(fetch_now(chunk), chunk);
  }

  Result<std::span<const std::byte>> fetched(Result<FetchedChunk> fetched, const IndexedChunk& chunk) {
    if (!fetched.has_value()) return std::unexpected(std::move(fetched).error());
    if (fetched->from_cache) {
      progress_.advance_from_cache(chunk.compressed_size);
    } else {
      progress_.advance(chunk.compressed_size);
    }
    return fetched->bytes;
  }

  // A chunk that the installed files were to give: fetched on this thread, outside the list.
  Result<FetchedChunk> fetch_now(const IndexedChunk& chunk) {
    if (!fetcher_.has_value()) {
      VTX_ASSIGN_OR_RETURN(release_channel::ChunkFetcher fetcher, fetcher_for(check_, session_));
      fetcher_.emplace(std::move(fetcher));
    }
    const std::string hex = hex_of(chunk.sha256);
    VTX_ASSIGN_OR_RETURN(const release_channel::Url url, release_channel::chunk_url(check_.chunked->store_url, hex));
    return cache_->fetch(*fetcher_, url, {hex, chunk.size, chunk.compressed_size});
  }

  // The installed files differ from the kept index: no later run may plan with it.
  void discard_kept_index() {
    if (kept_index_discarded_) return;
    kept_index_discarded_ = true;
    (void)platform::remove_name(check_.chunked->installed->path);
  }

  const update_check::UpdateCheck& check_;
  const ChunkIndex& index_;
  const fs::path& root_;
  ChunkPlaces places_;
  const std::vector<IndexedChunk> to_fetch_;
  PlaceReader reader_;
  std::optional<ChunkCache> cache_;
  std::vector<std::byte> read_buffer_;
  ProgressLine progress_;
  // The tree digest's stream (records/tree_digest.hpp): each file's path, "F", size and bytes.
  Sha256 tree_;
  // Shared by the prefetch's lanes and the fetches outside the list.
  std::shared_ptr<release_channel::HttpSession> session_;
  std::optional<release_channel::ChunkFetcher> fetcher_;
  bool kept_index_discarded_ = false;
  std::optional<ChunkPrefetch> prefetch_;  // declared last: its threads stop before what they use goes
};

}  // namespace

Result<AssembledTree> assemble_chunked_tree(const update_check::UpdateCheck& check, const fs::path& staging_dir) {
  const ChunkIndex& index = check.chunked->index;
  print_download_line(check.chunked->transfer);
  const fs::path root = staging_dir / "assembled";
  VTX_TRY(platform::create_directory(root));
  VTX_ASSIGN_OR_RETURN(const std::unique_ptr<TreeAssembler> assembler, TreeAssembler::start(check, root));
  for (const IndexedFile& file : index.files) {
    VTX_TRY_CONTEXT(assembler->write_file(file), "assemble staged file " + file.path);
  }
  VTX_ASSIGN_OR_RETURN_CONTEXT(std::string digest, assembler->finish(), "hash staged installation");
  return AssembledTree{root, std::move(digest)};
}

}  // namespace vantorix::installation
