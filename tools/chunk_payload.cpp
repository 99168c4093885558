/*
 * Turns a directory tree into stored chunks and an index, reading the files twice. The first pass
 * cuts and hashes each file and keeps only digests, offsets and sizes; the index built from these
 * must pass the index reader before the store is touched. The second pass reads each distinct
 * chunk again, checks it and stores it, which yields the compressed sizes the index still lacks.
 * The tree digest is computed alongside and joined at the end. Each work item writes to a slot of
 * its own, so the lanes need a lock for the totals alone.
 */
#include "chunk_payload.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "chunk_store.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "records/tree_digest.hpp"
#include "support/hex.hpp"
#include "support/indexed_work.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

using package_reading::ChunkDigest;
using package_reading::ChunkIndex;
using package_reading::IndexedChunk;
using package_reading::IndexedFile;

struct PayloadFile {
  std::string path;  // relative, "/"-joined
  platform::Path full_path;
  bool executable = false;
};

struct CutChunk {
  ChunkDigest sha256{};
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

// Every regular file below `directory`, depth first.
Status list_payload(const platform::Path& directory, const std::string& prefix, std::vector<PayloadFile>& files) {
  VTX_ASSIGN_OR_RETURN(const std::vector<std::string> names, platform::list_directory(directory));
  for (const std::string& name : names) {
    const platform::Path path = directory / platform::path_from_utf8(name);
    if (!is_valid_utf8(name)) return fail("payload file name is not valid UTF-8: " + display_path(path));
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    // Not following is what makes a link show up as one and be refused below; followed, a link to
    // a parent directory would recurse without end.
    VTX_ASSIGN_OR_RETURN(const platform::FileMetadata metadata, platform::metadata_no_follow(path));
    switch (metadata.kind) {
      case platform::FileKind::directory:
        VTX_TRY(list_payload(path, relative, files));
        break;
      case platform::FileKind::regular:
        // The limit counts the bytes of the whole joined path, folders and slashes included, not
        // those of the last name.
        if (relative.size() > 0xffff) return fail("payload path is longer than 65535 bytes: " + display_path(path));
        files.push_back({relative, path, metadata.executable});
        break;
      case platform::FileKind::link:
        return fail("payload holds a link: " + display_path(path));
      case platform::FileKind::other:
        return fail("payload holds something that is neither a file nor a directory: " + display_path(path));
    }
  }
  return {};
}

// The digest arrives as hex text and is turned back into raw bytes; the copy relies on the decoded
// text being at least as long as a ChunkDigest.
Result<ChunkDigest> digest_of(std::span<const std::byte> bytes) {
  VTX_ASSIGN_OR_RETURN(const std::string hex, sha256_of(bytes));
  VTX_ASSIGN_OR_RETURN(const std::vector<unsigned char> raw, decode_hex(hex));
  ChunkDigest digest;
  std::memcpy(digest.data(), raw.data(), digest.size());
  return digest;
}

// The chunks of one file, with their digests.
Result<std::vector<CutChunk>> cut_file(const PayloadFile& file, const ChunkSizes& sizes) {
  VTX_ASSIGN_OR_RETURN(platform::File opened, platform::File::open_read_no_follow(file.full_path));
  opened.advise_sequential();
  // The chunker reads through a reference to `opened`, which must therefore outlive it.
  ContentChunker chunker(sizes, [&opened](std::span<std::byte> buffer) {
    return opened.read(buffer, platform::RetryInterrupted::yes);
  });
  std::vector<CutChunk> chunks;
  std::uint64_t offset = 0;
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> bytes, chunker.next());
    // While bytes remain a chunk has at least one, so an empty span can only mean the end of the
    // file. An empty file gives no chunks.
    if (bytes.empty()) return chunks;
    // `bytes` points into the chunker's buffer, which the next call may shift and refill, so the
    // digest has to be taken now.
    VTX_ASSIGN_OR_RETURN(const ChunkDigest digest, digest_of(bytes));
    // The size fits 32 bits because no chunk exceeds sizes.max. Chunks of 300000 and 500000 bytes
    // get the offsets 0 and 300000, and a third would start at 800000.
    chunks.push_back({digest, offset, static_cast<std::uint32_t>(bytes.size())});
    offset += bytes.size();
  }
}

// The index of the files as cut, every chunk's compressed size still unknown (1).
ChunkIndex index_of(const std::vector<PayloadFile>& files, const std::vector<std::vector<CutChunk>>& cuts,
                    const ChunkingOptions& options) {
  ChunkIndex index;
  index.largest_chunk_size = options.sizes.max;
  index.executable = options.executable;
  for (std::size_t i = 0; i < files.size(); ++i) {
    IndexedFile& file = index.files.emplace_back();
    file.path = files[i].path;
    file.executable = files[i].executable;
    // Files own consecutive runs of index.chunks: files of 3, 0 and 2 chunks start at 0, 3 and 3.
    // A chunk that occurs twice is listed twice here; only the store holds it once.
    file.first_chunk = index.chunks.size();
    file.chunk_count = static_cast<std::uint32_t>(cuts[i].size());
    for (const CutChunk& cut : cuts[i]) {
      file.size += cut.size;
      index.chunks.push_back({cut.sha256, cut.size, 1});
    }
  }
  return index;
}

// Where a chunk was first seen, to read it again for the store.
struct ChunkSource {
  std::size_t file = 0;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t compressed_size = 0;
};

// The tree digest the manifest publishes, by the function the updater checks the tree
// with, computed on a thread of its own while the files are chunked (or, without a thread
// to spare, when it is taken). A tree that changes meanwhile fails later, at the updater's
// check of the assembled tree against it.
class TreeDigestAlongside {
 public:
  explicit TreeDigestAlongside(platform::Path root) : root_(std::move(root)) {
    // A thread that cannot start throws; swallowing that leaves worker_ not joinable, which is the
    // sign take() goes by. The running thread holds `this`, so the object must not be moved.
    try {
      worker_ = std::jthread([this](std::stop_token stop) { digest_ = hash_tree(root_, stop); });
    } catch (const std::system_error&) {
    }
  }

  Result<std::string> take() {
    if (!worker_.joinable()) return hash_tree(root_);
    // The join must come before digest_ is touched, since the thread writes it without a lock.
    worker_.join();
    return std::move(digest_);
  }

 private:
  platform::Path root_;
  Result<std::string> digest_;
  std::jthread worker_;  // declared last: started once the state above exists
};

}  // namespace

Result<ChunkedPayload> chunk_payload(const platform::Path& payload, const platform::Path& store,
                                     const ChunkingOptions& options) {
  // Must come first: the cut masks rely on a power-of-two average, and every buffer is sized from
  // the maximum.
  VTX_TRY(check_chunk_sizes(options.sizes, package_reading::max_chunk_size));
  std::vector<PayloadFile> files;
  VTX_TRY_CONTEXT(list_payload(payload, "", files), "list payload " + display_path(payload));
  // Makes the index independent of the listing order. Walking depth first does not give this order
  // by itself: it can yield "a/x" before "a.txt", though '.' sorts before '/'.
  std::ranges::sort(files, {}, &PayloadFile::path);
  // On an early return from here on, the destructor of the jthread requests a stop and waits for
  // the thread to end.
  TreeDigestAlongside tree_digest(payload);

  // First every file is cut and hashed, a file to a lane.
  std::vector<std::vector<CutChunk>> cuts(files.size());
  VTX_TRY(do_indexed_work(
      files.size(), options.lanes,
      [&](std::size_t, std::uint64_t i) -> Status {
        VTX_ASSIGN_OR_RETURN_CONTEXT(cuts[i], cut_file(files[i], options.sizes),
                                     "chunk " + display_path(files[i].full_path));
        return {};
      },
      [](std::uint64_t) {}));

  // The updater's own rules judge the tree before anything is stored.
  ChunkIndex index = index_of(files, cuts, options);
  const std::string as_written = package_reading::write_chunk_index(index);
  VTX_TRY(package_reading::read_chunk_index(std::as_bytes(std::span(as_written))));

  // Then each distinct chunk is read again, checked and stored, a chunk to a lane, in the
  // order of the files so that the reads run through them front to back.
  std::map<ChunkDigest, ChunkSource> sources;
  // Pointers to map entries stay valid while more are inserted. The map itself is ordered by
  // digest, so this list is what keeps the order of the files.
  std::vector<std::pair<const ChunkDigest, ChunkSource>*> distinct;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const CutChunk& cut : cuts[f]) {
      // Only the first place a chunk is seen is kept: if three files share a chunk, it is read
      // from the first of them and stored once.
      const auto [entry, added] = sources.try_emplace(cut.sha256, ChunkSource{f, cut.offset, cut.size, 0});
      if (added) distinct.push_back(&*entry);
    }
  }
  VTX_TRY_CONTEXT(platform::create_directories(store), "create chunk store " + display_path(store));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const platform::FileSystemFlush store_flush, platform::FileSystemFlush::open(store),
                               "flush chunk store " + display_path(store));
  std::vector<ChunkStoreLane> lanes;
  // One lane at least, even when options.lanes is 0. The lane number indexes both `lanes` and
  // `buffers`, so the second pass is given lanes.size() as its count.
  for (std::size_t lane = 0; lane < std::max<std::size_t>(options.lanes, 1); ++lane) {
    VTX_ASSIGN_OR_RETURN(ChunkStoreLane made, make_chunk_store_lane(options.level));
    lanes.push_back(std::move(made));
  }
  std::vector<std::vector<std::byte>> buffers(lanes.size(), std::vector<std::byte>(options.sizes.max));
  const std::uint32_t compressed_limit = package_reading::max_compressed_chunk_size(options.sizes.max);
  ChunkedPayload result;
  std::mutex totals;
  VTX_TRY(do_indexed_work(
      distinct.size(), lanes.size(),
      [&](std::size_t lane, std::uint64_t i) -> Status {
        const ChunkDigest& digest = distinct[i]->first;
        ChunkSource& source = distinct[i]->second;
        const PayloadFile& file = files[source.file];
        const std::string context = "store chunk of " + display_path(file.full_path);
        const std::span<std::byte> bytes = std::span(buffers[lane]).first(source.size);
        VTX_ASSIGN_OR_RETURN_CONTEXT(platform::File opened, platform::File::open_read_no_follow(file.full_path),
                                     context);
        VTX_ASSIGN_OR_RETURN_CONTEXT(const std::size_t read, opened.read_at(bytes, source.offset), context);
        VTX_ASSIGN_OR_RETURN_CONTEXT(const ChunkDigest again, digest_of(bytes.first(read)), context);
        // A file that shrank gives a short read, and an edit that keeps the length shows only in
        // the digest. Without this check other bytes would be stored under the name of this
        // digest.
        if (read != bytes.size() || again != digest) {
          return fail("payload file changed while it was chunked: " + display_path(file.full_path));
        }
        VTX_ASSIGN_OR_RETURN_CONTEXT(const StoredChunk stored,
                                     store_chunk(store, digest, bytes, compressed_limit, lanes[lane]), context);
        // Needs no lock: each distinct entry is handled by a single work item, and the sizes are
        // read only after all the work is done.
        source.compressed_size = stored.compressed_size;
        if (stored.added) {
          const std::lock_guard lock(totals);
          ++result.new_chunks;
          result.new_compressed_bytes += stored.compressed_size;
        }
        return {};
      },
      [](std::uint64_t) {}));
  // Has to follow the last stored chunk and precede the return, because the caller writes the
  // index from the result and an index must not name chunks that are not yet flushed.
  VTX_TRY_CONTEXT(store_flush.flush(), "flush chunk store " + display_path(store));

  // Repeated chunks all get the size of the one stored file. The lookup cannot miss, as `sources`
  // was filled from the same cuts as the index.
  for (IndexedChunk& chunk : index.chunks) chunk.compressed_size = sources.at(chunk.sha256).compressed_size;
  VTX_ASSIGN_OR_RETURN_CONTEXT(index.tree_sha256, tree_digest.take(), "hash payload " + display_path(payload));
  result.index = std::move(index);
  return result;
}

}  // namespace vantorix::tools
