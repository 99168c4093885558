/*
 * Fetches chunks on several threads and hands them out in list order. Chunk i belongs to lane i
 * modulo the number of lanes, and a lane holds one result, so its thread waits until the writer's
 * following call to next clears it. A lane's state is shared under its mutex, while the count of
 * chunks taken belongs to the calling thread.
 */
#include "installation/chunk_prefetch.hpp"

#include "release_channel/release_host_policy.hpp"
#include "support/hex.hpp"

namespace vantorix::installation {

ChunkPrefetch::ChunkPrefetch(const std::vector<package_reading::IndexedChunk>& chunks,
                             const release_channel::Url& store, std::vector<release_channel::ChunkFetcher> fetchers)
    : chunks_(chunks), store_(store), fetchers_(std::move(fetchers)) {
  // All lanes exist before the first thread starts, since the threads read the vector and its size
  // without a lock.
  for (std::size_t lane = 0; lane < fetchers_.size(); ++lane) lanes_.push_back(std::make_unique<Lane>());
  for (std::size_t lane = 0; lane < fetchers_.size(); ++lane) {
    threads_.emplace_back([this, lane] { fetch_on(lane, fetchers_[lane]); });
  }
}

// A waiting thread wakes for good only once its lane's flag is set, so this must precede the join
// in the members' destruction.
ChunkPrefetch::~ChunkPrefetch() { stop(); }

void ChunkPrefetch::stop() {
  for (const std::unique_ptr<Lane>& lane : lanes_) {
    std::lock_guard lock(lane->mutex);
    lane->stop = true;
    lane->changed.notify_all();
  }
}

void ChunkPrefetch::stop_keeping_arrived(const std::function<void(std::size_t, std::span<const std::byte>)>& keep) {
  stop();
  threads_.clear();  // joined: every lane's last result is in place
  for (const std::unique_ptr<Lane>& lane : lanes_) {
    // The chunk taken last may still sit in its lane: with 2 lanes and taken_ at 3, lane 0 can
    // hold chunk 2, which is passed over, and lane 1 chunk 3, which is kept.
    if (lane->fetched.has_value() && lane->fetched->has_value() && lane->chunk >= taken_) keep(lane->chunk, **lane->fetched);
  }
}

void ChunkPrefetch::fetch_on(std::size_t lane_number, release_channel::ChunkFetcher& fetcher) {
  Lane& lane = *lanes_[lane_number];
  for (std::size_t chunk = lane_number; chunk < chunks_.size(); chunk += lanes_.size()) {
    const package_reading::IndexedChunk& expected = chunks_[chunk];
    const std::string hex = hex_lower(std::as_bytes(std::span(expected.sha256)));
    Result<release_channel::Url> url = release_channel::chunk_url(store_, hex);
    Result<std::span<const std::byte>> fetched =
        url.has_value() ? fetcher.fetch(*url, {hex, expected.size, expected.compressed_size})
                        : Result<std::span<const std::byte>>(std::unexpected(std::move(url).error()));
    const bool failed = !fetched.has_value();
    std::unique_lock lock(lane.mutex);
    lane.fetched = std::move(fetched);
    lane.chunk = chunk;
    lane.changed.notify_all();
    // The fetcher's buffer holds the chunk until the writer has taken it.
    lane.changed.wait(lock, [&] { return lane.stop || !lane.fetched.has_value(); });
    if (lane.stop || failed) return;
  }
}

// A lane's thread ends after a failure, so a caller must stop there: a later call that reaches
// this lane would wait for ever, as would one past the end of the list.
Result<std::span<const std::byte>> ChunkPrefetch::next() {
  // The chunk taken before is written by now: its lane may fetch the next one.
  if (taken_ > 0) {
    Lane& previous = *lanes_[(taken_ - 1) % lanes_.size()];
    std::lock_guard lock(previous.mutex);
    previous.fetched.reset();
    previous.changed.notify_all();
  }
  Lane& lane = *lanes_[taken_ % lanes_.size()];
  ++taken_;
  std::unique_lock lock(lane.mutex);
  lane.changed.wait(lock, [&] { return lane.fetched.has_value(); });
  return *lane.fetched;
}

}  // namespace vantorix::installation
