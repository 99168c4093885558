#include "installation/assemble_chunked_tree.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "installation/chunk_prefetch.hpp"
#include "installation/staged_file_resume.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/writeback_queue.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/chunk_download.hpp"
#include "release_channel/release_host_policy.hpp"
#include "support/hex.hpp"
#include "support/indexed_work.hpp"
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
  // The identity the check's digest noted of the installed file, if any: while the file
  // keeps it, it holds the kept index's chunks.
  const std::optional<platform::FileIdentity>* checked = nullptr;
};

using ChunkPlaces = std::unordered_map<ChunkDigest, ChunkPlace, update_check::ChunkDigestHash>;

// Every chunk of the kept index at its first place in the installed tree.
ChunkPlaces installed_places(const update_check::UpdateCheck& check) {
  ChunkPlaces places;
  if (!check.chunked->installed.has_value()) return places;
  const update_check::KeptChunkIndex& kept = *check.chunked->installed;
  const ChunkIndex& index = kept.index;
  for (std::size_t position = 0; position < index.files.size(); ++position) {
    const IndexedFile& file = index.files[position];
    const fs::path path = check.locations.install_dir / platform::path_from_utf8(file.path);
    const auto* checked = position < kept.file_identities.size() ? &kept.file_identities[position] : nullptr;
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      places.try_emplace(index.chunks[chunk].sha256, ChunkPlace{path, offset, true, checked});
      offset += index.chunks[chunk].size;
    }
  }
  return places;
}

// Whether an installed file is known to hold what the check's digest read.
enum class Known { no, unchanged_since_check };

// The chunk's bytes when `file` holds them at `offset`: read in full, and hashed to its digest
// unless the file is known to hold them.
std::optional<std::span<const std::byte>> read_chunk(platform::File& file, std::uint64_t offset,
                                                     const IndexedChunk& chunk, std::span<std::byte> buffer,
                                                     Known known) {
  if (known == Known::no) return read_verified_chunk(file, offset, chunk, buffer);
  const std::span<std::byte> bytes = buffer.first(chunk.size);
  const Result<std::size_t> got = file.read_at(bytes, offset);
  if (!got.has_value() || *got != bytes.size()) return std::nullopt;
  return bytes;
}

// Whether the open file holds exactly the chunks of `file`, each read and hashed.
bool holds_chunks(platform::File& source, const ChunkIndex& index, const IndexedFile& file,
                  std::span<std::byte> buffer) {
  const Result<std::uint64_t> size = source.size();
  if (!size.has_value() || *size != file.size) return false;
  std::uint64_t offset = 0;
  for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
    if (!read_verified_chunk(source, offset, index.chunks[chunk], buffer).has_value()) return false;
    offset += index.chunks[chunk].size;
  }
  return true;
}

// Whether the open installed file still has the identity the check's digest noted of it.
bool unchanged_since_check(const platform::File& file, const std::optional<platform::FileIdentity>* checked) {
  if (checked == nullptr || !checked->has_value()) return false;
  const Result<platform::FileIdentity> now = file.identity();
  return now.has_value() && *now == **checked;
}

// Reads chunks from files, keeping the last file open: a file's chunks usually follow one another.
class PlaceReader {
 public:
  // The chunk's bytes when the place still holds them.
  std::optional<std::span<const std::byte>> read(const ChunkPlace& place, const IndexedChunk& chunk,
                                                 std::span<std::byte> buffer) {
    if (!file_.has_value() || path_ != place.file) {
      file_.reset();
      Result<platform::File> opened = platform::File::open_read_no_follow(place.file);
      if (!opened.has_value()) return std::nullopt;
      file_ = std::move(opened).value();
      path_ = place.file;
      known_ = unchanged_since_check(*file_, place.checked) ? Known::unchanged_since_check : Known::no;
    }
    return read_chunk(*file_, place.offset, chunk, buffer, known_);
  }

 private:
  fs::path path_;
  std::optional<platform::File> file_;
  Known known_ = Known::no;
};

// The files of the kept index by their paths.
std::unordered_map<std::string_view, const IndexedFile*> installed_files(const update_check::UpdateCheck& check) {
  std::unordered_map<std::string_view, const IndexedFile*> files;
  if (!check.chunked->installed.has_value()) return files;
  for (const IndexedFile& file : check.chunked->installed->index.files) files.emplace(file.path, &file);
  return files;
}

bool same_chunks(const ChunkIndex& index, const IndexedFile& file, const ChunkIndex& other_index,
                 const IndexedFile& other) {
  if (file.size != other.size || file.chunk_count != other.chunk_count) return false;
  for (std::uint64_t chunk = 0; chunk < file.chunk_count; ++chunk) {
    if (index.chunks[file.first_chunk + chunk].sha256 != other_index.chunks[other.first_chunk + chunk].sha256) {
      return false;
    }
  }
  return true;
}

// Fetch lanes, each one request in flight: enough to keep a long round trip's pipe full,
// within a memory budget: each lane holds one chunk compressed and decompressed.
constexpr std::size_t max_fetch_lanes = VANTORIX_CHUNK_FETCH_LANES;
// A host without HTTP/2 gets fewer connections than lanes, so that each always has a request
// waiting: one that idles between chunks restarts slowly, its congestion window shrunk.
constexpr std::size_t max_fetch_connections = VANTORIX_CHUNK_FETCH_CONNECTIONS;
constexpr std::size_t fetch_memory_budget = std::size_t{64} << 20;

// Writing threads: each holds one chunk read from the installed files.
constexpr std::size_t max_writer_lanes = 4;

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

// What the assembly has obtained, told by every writing thread: on a terminal, the compressed
// bytes fetched of those to fetch and what the cache gave; for the window, the same and beside
// it the bytes copied from the installed game of those planned, each distinct chunk once.
class AssemblyProgress {
 public:
  AssemblyProgress(const update_check::ChunkTransfer& transfer, ProgressSink* sink)
      : line_(ProgressLine::on_standard_error("Downloading", transfer.bytes_to_fetch)), sink_(sink) {
    const ProgressPhase phase = transfer.chunks_to_fetch > 0 ? ProgressPhase::downloading : ProgressPhase::assembling;
    if (sink_ != nullptr) sink_->begin(phase, transfer.bytes_to_fetch, transfer.bytes_reused);
  }

  void fetched(const IndexedChunk& chunk, bool from_cache) {
    std::lock_guard lock(mutex_);
    if (from_cache) {
      line_.advance_from_cache(chunk.compressed_size);
      if (sink_ != nullptr) sink_->advance_from_cache(chunk.compressed_size);
    } else {
      line_.advance(chunk.compressed_size);
      if (sink_ != nullptr) sink_->advance(chunk.compressed_size);
    }
  }
  void reused(const IndexedChunk& chunk) {
    if (sink_ == nullptr) return;
    std::lock_guard lock(mutex_);
    if (reused_.insert(chunk.sha256).second) sink_->reuse(chunk.size);
  }
  void finish() {
    std::lock_guard lock(mutex_);
    line_.finish();
  }

 private:
  std::mutex mutex_;
  ProgressLine line_;
  ProgressSink* sink_;
  update_check::ChunkDigestSet reused_;
};

// Lets the holders of numbered turns in one at a time, in the order of their numbers. A turn
// that fails lets none of the later ones in.
class Turnstile {
 public:
  // Waits for `turn`; false when an earlier turn failed.
  bool enter(std::uint64_t turn) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || next_ == turn; });
    return !failed_;
  }
  void leave(bool succeeded) {
    {
      std::lock_guard lock(mutex_);
      ++next_;
      failed_ = failed_ || !succeeded;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  bool failed_ = false;
};

// What one writing thread reads chunks of the installed and staged files with.
struct WriterLane {
  PlaceReader reader;
  std::vector<std::byte> buffer;
};

// Writes the staged files on a few threads. A file whose every chunk the installed files
// (by the kept index) or an earlier run's staged files hold is copied from them by whichever
// thread takes it; the others need fetched chunks or the staged files written before them,
// so they take turns in index order, which is the order the fetch list was made in.
class TreeAssembler {
 public:
  // What an earlier run staged is judged first; then fetching starts, ahead of the writing.
  static Result<std::unique_ptr<TreeAssembler>> start(const update_check::UpdateCheck& check, const fs::path& root,
                                                      ProgressSink* sink) {
    VTX_ASSIGN_OR_RETURN(StagedChunks staged, find_staged_chunks(root, check.chunked->index, writer_lanes(check.chunked->index)));
    auto assembler = std::unique_ptr<TreeAssembler>(new TreeAssembler(check, root, std::move(staged), sink));
    const std::size_t lanes = fetch_lanes(assembler->index_, assembler->to_fetch_.size());
    VTX_ASSIGN_OR_RETURN_CONTEXT(assembler->session_,
                                 release_channel::HttpSession::start(std::min(lanes, max_fetch_connections)),
                                 "prepare chunk downloads");
    std::vector<release_channel::ChunkFetcher> fetchers;
    while (fetchers.size() < lanes) {
      VTX_ASSIGN_OR_RETURN(release_channel::ChunkFetcher fetcher, fetcher_for(check, assembler->session_));
      fetchers.push_back(std::move(fetcher));
    }
    assembler->prefetch_.emplace(assembler->to_fetch_, check.chunked->store_url, std::move(fetchers));
    return assembler;
  }

  // Writes every file of the index, then gives the tree digest of the staged tree.
  Result<std::string> write_tree() {
    FollowingTreeDigest digest(root_, index_.files.size());
    for (std::size_t file = 0; file < index_.files.size(); ++file) digest.expect_file(index_.files[file].path, file);
    digest.start();
    const std::size_t lanes = writer_lanes(index_);
    std::vector<WriterLane> writers(lanes);
    for (WriterLane& writer : writers) writer.buffer.resize(index_.largest_chunk_size);
    const Status written = do_indexed_work(
        index_.files.size(), lanes, [&](std::size_t lane, std::uint64_t file) { return write_file(writers[lane], file); },
        [&](std::uint64_t file) { digest.completed(file); });
    if (!written.has_value()) keep_chunks_fetched_ahead();
    VTX_TRY(written);
    progress_.finish();
    VTX_ASSIGN_OR_RETURN_CONTEXT(std::string tree_sha256, digest.finish(root_), "hash staged installation");
    return tree_sha256;
  }

 private:
  TreeAssembler(const update_check::UpdateCheck& check, const fs::path& root, StagedChunks staged, ProgressSink* sink)
      : check_(check),
        index_(check.chunked->index),
        root_(root),
        staged_(std::move(staged)),
        installed_(installed_places(check)),
        installed_files_(installed_files(check)),
        ready_(ready_places(installed_)),
        places_(ready_),
        to_fetch_(chunks_to_fetch(index_, ready_)),
        turns_(turns_of(index_, ready_)),
        progress_(check.chunked->transfer, sink) {
    count_staged_chunks();
  }

  static constexpr std::uint64_t no_turn = ~std::uint64_t{0};

  static std::size_t writer_lanes(const ChunkIndex& index) {
    return std::min({max_writer_lanes, platform::usable_processor_count(), std::max<std::size_t>(1, index.files.size())});
  }

  // The installed places, and beside them each chunk an earlier run's staged file holds.
  ChunkPlaces ready_places(const ChunkPlaces& installed) const {
    ChunkPlaces places = installed;
    for (std::size_t number = 0; number < index_.files.size(); ++number) {
      const IndexedFile& file = index_.files[number];
      const fs::path path = root_ / platform::path_from_utf8(file.path);
      std::uint64_t offset = 0;
      for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
        if (staged_.chunk_held[chunk] != 0) places.try_emplace(index_.chunks[chunk].sha256, ChunkPlace{path, offset, false});
        offset += index_.chunks[chunk].size;
      }
    }
    return places;
  }

  // The chunks the staged files hold were fetched by an earlier run: they count as the
  // cache's, or as reused where the check planned to read them from the installed files.
  void count_staged_chunks() {
    update_check::ChunkDigestSet counted;
    for (std::size_t chunk = 0; chunk < index_.chunks.size(); ++chunk) {
      const IndexedChunk& held = index_.chunks[chunk];
      if (staged_.chunk_held[chunk] == 0 || !counted.insert(held.sha256).second) continue;
      if (installed_.contains(held.sha256)) {
        progress_.reused(held);
      } else {
        progress_.fetched(held, true);
      }
    }
  }

  // The turn of each file that needs one, in index order; no_turn for those whose chunks
  // are all ready before any is written.
  static std::vector<std::uint64_t> turns_of(const ChunkIndex& index, const ChunkPlaces& ready) {
    std::vector<std::uint64_t> turns;
    std::uint64_t next = 0;
    for (const IndexedFile& file : index.files) {
      const auto first = index.chunks.begin() + static_cast<std::ptrdiff_t>(file.first_chunk);
      const bool held = std::all_of(first, first + static_cast<std::ptrdiff_t>(file.chunk_count),
                                    [&](const IndexedChunk& chunk) { return ready.contains(chunk.sha256); });
      turns.push_back(held ? no_turn : next++);
    }
    return turns;
  }

  Status write_file(WriterLane& lane, std::uint64_t number) {
    const IndexedFile& file = index_.files[number];
    const bool in_turn = turns_[number] != no_turn;
    // A failure before this turn fails the assembly with its own message.
    if (in_turn && !turnstile_.enter(turns_[number])) return fail("assembly stopped");
    const Status written = write_staged_file(lane, number, in_turn);
    if (in_turn) turnstile_.leave(written.has_value());
    VTX_TRY_CONTEXT(written, "assemble staged file " + file.path);
    return {};
  }

  // The staged file of number `number`: an earlier run's completed in place, else the
  // installed file of its path given its name when that is the same file, else written
  // chunk by chunk. In its turn each chunk is noted once written, for the later turns.
  Status write_staged_file(WriterLane& lane, std::uint64_t number, bool in_turn) {
    const IndexedFile& file = index_.files[number];
    const fs::path path = root_ / platform::path_from_utf8(file.path);
    VTX_TRY(platform::create_directories(path.parent_path()));
    if (staged_.file_present[number] != 0) return complete_staged_file(lane, number, path, in_turn);
    if (!in_turn && name_installed_file(lane, file, path)) return {};
    VTX_ASSIGN_OR_RETURN(platform::File output, platform::File::create_truncate(path, file.executable));
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      const IndexedChunk& expected = index_.chunks[chunk];
      VTX_TRY(supply_chunk(lane, expected, in_turn, [&](std::span<const std::byte> bytes) { return output.write_all(bytes); }));
      if (in_turn) places_.try_emplace(expected.sha256, ChunkPlace{path, offset, false});
      offset += expected.size;
    }
    return close_written(output);
  }

  // An earlier run's staged file: the chunks it holds at their offsets stay as they are, the
  // others are written at theirs, and whatever lies beyond the file's size goes.
  Status complete_staged_file(WriterLane& lane, std::uint64_t number, const fs::path& path, bool in_turn) {
    const IndexedFile& file = index_.files[number];
    VTX_ASSIGN_OR_RETURN(platform::File output, platform::File::open_sole_name_read_write(path, file.executable));
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      const IndexedChunk& expected = index_.chunks[chunk];
      if (staged_.chunk_held[chunk] == 0) {
        VTX_TRY(supply_chunk(lane, expected, in_turn,
                             [&](std::span<const std::byte> bytes) { return output.write_at(bytes, offset); }));
        if (in_turn) places_.try_emplace(expected.sha256, ChunkPlace{path, offset, false});
      }
      offset += expected.size;
    }
    VTX_TRY(output.resize(file.size));
    return close_written(output);
  }

  // When the installed file of the path has the file's chunks, it is given the staged name
  // too: nothing changes either file in place, so sharing them costs neither a copy nor a
  // flush of one. Its bytes are read and hashed chunk by chunk first unless it is still the
  // file the check's digest read. False when any of that fails, with nothing left at `path`.
  bool name_installed_file(WriterLane& lane, const IndexedFile& file, const fs::path& path) {
    const auto installed = installed_files_.find(file.path);
    if (installed == installed_files_.end() ||
        !same_chunks(index_, file, check_.chunked->installed->index, *installed->second)) {
      return false;
    }
    Result<platform::File> source =
        platform::File::open_read_no_follow(check_.locations.install_dir / platform::path_from_utf8(file.path));
    if (!source.has_value()) return false;
    if (!unchanged_since_check(*source, checked_identity(*installed->second)) &&
        !holds_chunks(*source, index_, file, lane.buffer)) {
      return false;
    }
    if (!source->add_name(path, file.executable).has_value()) return false;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      progress_.reused(index_.chunks[chunk]);
    }
    return true;
  }

  // Closes a staged file written in full, its bytes started for the disk at once while the
  // rest is assembled, so that the flush before the swap waits for less.
  Status close_written(platform::File& output) {
    writeback_.offer(output);
    return output.close();
  }

  // What the check's digest noted of `installed` of the kept index, if anything.
  const std::optional<platform::FileIdentity>* checked_identity(const IndexedFile& installed) const {
    const update_check::KeptChunkIndex& kept = *check_.chunked->installed;
    const auto position = static_cast<std::size_t>(&installed - kept.index.files.data());
    return position < kept.file_identities.size() ? &kept.file_identities[position] : nullptr;
  }

  using ChunkUse = std::function<Status(std::span<const std::byte>)>;

  // Gives `use` the chunk's verified bytes. A chunk without a place is met first in a turn,
  // where the list to fetch has it next: places only come from the writing of a chunk, or go
  // when they no longer hold theirs. A place that no longer holds its chunk has it fetched at
  // once, outside the list.
  Status supply_chunk(WriterLane& lane, const IndexedChunk& chunk, bool in_turn, const ChunkUse& use) {
    const ChunkPlaces& places = in_turn ? places_ : ready_;
    const auto place = places.find(chunk.sha256);
    if (place == places.end()) {
      VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> bytes, fetched(prefetch_->next(), chunk));
      return use(bytes);
    }
    if (std::optional<std::span<const std::byte>> bytes = lane.reader.read(place->second, chunk, lane.buffer)) {
      if (place->second.installed) progress_.reused(chunk);
      return use(*bytes);
    }
    if (place->second.installed) discard_kept_index();
    if (in_turn) places_.erase(place);
    std::lock_guard lock(fallback_mutex_);
    VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> bytes, fetched(fetch_now(chunk), chunk));
    return use(bytes);
  }

  Result<std::span<const std::byte>> fetched(Result<std::span<const std::byte>> fetched, const IndexedChunk& chunk) {
    if (!fetched.has_value()) return std::unexpected(std::move(fetched).error());
    progress_.fetched(chunk, false);
    return *fetched;
  }

  // A chunk that a place was to give: fetched outside the list, under fallback_mutex_, and
  // valid until the next such fetch.
  Result<std::span<const std::byte>> fetch_now(const IndexedChunk& chunk) {
    if (!fetcher_.has_value()) {
      VTX_ASSIGN_OR_RETURN(release_channel::ChunkFetcher fetcher, fetcher_for(check_, session_));
      fetcher_.emplace(std::move(fetcher));
    }
    const std::string hex = hex_of(chunk.sha256);
    VTX_ASSIGN_OR_RETURN(const release_channel::Url url, release_channel::chunk_url(check_.chunked->store_url, hex));
    return fetcher_->fetch(url, {hex, chunk.size, chunk.compressed_size});
  }

  // A failed assembly still writes the chunks that arrived ahead of the writing, each where
  // the index first places it, for the next run to find there. Only what is sure to change
  // nothing but the staged tree is done; anything else is left to that run to fetch.
  void keep_chunks_fetched_ahead() {
    prefetch_->stop_keeping_arrived([&](std::size_t position, std::span<const std::byte> bytes) {
      const ChunkDigest& digest = to_fetch_[position].sha256;
      for (std::size_t number = 0; number < index_.files.size(); ++number) {
        const IndexedFile& file = index_.files[number];
        std::uint64_t offset = 0;
        for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
          if (index_.chunks[chunk].sha256 == digest) {
            (void)write_ahead(file, offset, bytes);
            return;
          }
          offset += index_.chunks[chunk].size;
        }
      }
    });
  }

  Status write_ahead(const IndexedFile& file, std::uint64_t offset, std::span<const std::byte> bytes) {
    const fs::path path = root_ / platform::path_from_utf8(file.path);
    VTX_TRY(platform::create_directories(path.parent_path()));
    Result<platform::File> output = platform::File::create_new(path, false);
    if (!output.has_value()) output = platform::File::open_sole_name_read_write(path, file.executable);
    if (!output.has_value()) return fail(std::move(output).error());
    VTX_TRY(output->write_at(bytes, offset));
    return output->close();
  }

  // The installed files differ from the kept index: no later run may plan with it.
  void discard_kept_index() {
    if (kept_index_discarded_.exchange(true)) return;
    (void)platform::remove_name(check_.chunked->installed->path);
  }

  const update_check::UpdateCheck& check_;
  const ChunkIndex& index_;
  const fs::path& root_;
  const StagedChunks staged_;
  // Read by every thread, never changed.
  const ChunkPlaces installed_;
  const std::unordered_map<std::string_view, const IndexedFile*> installed_files_;
  const ChunkPlaces ready_;
  // The places the turns read, changed only by the turn that holds the turnstile.
  ChunkPlaces places_;
  const std::vector<IndexedChunk> to_fetch_;
  const std::vector<std::uint64_t> turns_;
  Turnstile turnstile_;
  AssemblyProgress progress_;
  std::mutex fallback_mutex_;
  // Shared by the prefetch's lanes and the fetches outside the list.
  std::shared_ptr<release_channel::HttpSession> session_;
  std::optional<release_channel::ChunkFetcher> fetcher_;
  std::atomic<bool> kept_index_discarded_ = false;
  platform::WritebackQueue writeback_;
  std::optional<ChunkPrefetch> prefetch_;  // declared last: its threads stop before what they use goes
};

}  // namespace

Result<AssembledTree> assemble_chunked_tree(const update_check::UpdateCheck& check, const fs::path& staging_dir,
                                            ProgressSink* progress) {
  print_download_line(check.chunked->transfer);
  const fs::path root = staging_dir / "assembled";
  // An earlier run's tree stays, to be completed.
  if (!platform::metadata_no_follow(root).has_value()) {
    VTX_TRY(platform::create_directory(root));
  }
  VTX_ASSIGN_OR_RETURN(const std::unique_ptr<TreeAssembler> assembler, TreeAssembler::start(check, root, progress));
  VTX_ASSIGN_OR_RETURN(std::string digest, assembler->write_tree());
  return AssembledTree{root, std::move(digest)};
}

}  // namespace vantorix::installation
