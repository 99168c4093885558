#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "package_reading/chunk_index.hpp"
#include "release_channel/chunk_download.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// Fetches a list of chunks on a few threads ahead of the one that writes them, each thread
// one request at a time: memory stays at one fetched chunk a thread, the network waits of
// the requests overlap, and so do their decompression and hashing.
class ChunkPrefetch {
 public:
  // Thread t fetches chunks t, t + n, t + 2n... with fetchers[t] (n fetchers), each once the
  // one before it was taken. The chunks and the store URL must outlive the prefetch.
  ChunkPrefetch(const std::vector<package_reading::IndexedChunk>& chunks, const release_channel::Url& store,
                std::vector<release_channel::ChunkFetcher> fetchers);
  ChunkPrefetch(const ChunkPrefetch&) = delete;
  ChunkPrefetch& operator=(const ChunkPrefetch&) = delete;
  // Stops every thread after its current request.
  ~ChunkPrefetch();

  // The verified bytes of the next chunk of the list, valid until the next call; or the
  // failure of its fetch.
  Result<std::span<const std::byte>> next();

  // Stops every thread after its current request, then gives `keep` each chunk that arrived
  // and verified but was not taken, with its place in the list. Nothing is fetched after.
  void stop_keeping_arrived(const std::function<void(std::size_t, std::span<const std::byte>)>& keep);

 private:
  struct Lane {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<std::span<const std::byte>>> fetched;
    std::size_t chunk = 0;  // the place in the list of what `fetched` holds
    bool stop = false;
  };
  void fetch_on(std::size_t lane, release_channel::ChunkFetcher& fetcher);
  void stop();

  const std::vector<package_reading::IndexedChunk>& chunks_;
  const release_channel::Url& store_;
  std::vector<release_channel::ChunkFetcher> fetchers_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::size_t taken_ = 0;
  std::vector<std::jthread> threads_;  // declared last: joined before the lanes go
};

}  // namespace vantorix::installation
