#include "records/tree_read_ahead.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/processes.hpp"

namespace vantorix {
namespace {

// A chunk is hashed right after another core filled it, so it is sized to stay in the
// caches between the two. Eight per reader keep the hasher fed through a reader's wait for
// a processor on a busy machine (four measured slower there); at most 8 MiB are in flight.
// Readers beyond four found nothing more to overlap.
constexpr std::size_t chunk_size = std::size_t{256} << 10;
constexpr std::size_t chunks_per_reader = 8;
constexpr unsigned max_readers = 4;

std::unexpected<Error> cancelled() { return fail("tree digest cancelled"); }

struct Chunk {
  std::unique_ptr<std::byte[]> bytes = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
  std::size_t used = 0;
  bool ends_unit = false;
  // The failure that ends the stream after this chunk's bytes.
  std::optional<Error> failure;
};

// The chunks of one reader, taken by the hasher in the order the reader filled them.
class Lane {
 public:
  // Reader side: the next chunk to fill, once the hasher has given one back; nothing
  // after close().
  Chunk* claim() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return closed_ || filled_ - taken_ < chunks_.size(); });
    if (closed_) return nullptr;
    Chunk& chunk = chunks_[filled_ % chunks_.size()];
    chunk.used = 0;
    chunk.ends_unit = false;
    chunk.failure.reset();
    return &chunk;
  }
  void publish() {
    {
      std::lock_guard lock(mutex_);
      ++filled_;
    }
    published_.notify_one();
  }

  // Hasher side: the oldest filled chunk, waited for; it stays the reader's to reuse only
  // after release().
  Chunk& next() {
    std::unique_lock lock(mutex_);
    published_.wait(lock, [this] { return taken_ < filled_; });
    return chunks_[taken_ % chunks_.size()];
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++taken_;
    }
    returned_.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    returned_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable published_;
  std::condition_variable returned_;
  std::vector<Chunk> chunks_ = std::vector<Chunk>(chunks_per_reader);
  std::uint64_t filled_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
};

// A reader's sink: fills the lane's chunks one after the other.
class LaneSink final : public StreamSink {
 public:
  explicit LaneSink(Lane& lane) : lane_(lane) {}

  Result<std::span<std::byte>> room() override {
    if (chunk_ != nullptr && chunk_->used == chunk_size) {
      lane_.publish();
      chunk_ = nullptr;
    }
    if (chunk_ == nullptr && (chunk_ = lane_.claim()) == nullptr) return cancelled();
    return std::span(chunk_->bytes.get() + chunk_->used, chunk_size - chunk_->used);
  }
  void fill(std::size_t count) override { chunk_->used += count; }

  // Publishes what the unit left in the current chunk, with the failure that ended it if
  // any. False once the lane is closed.
  bool end_unit(std::optional<Error> failure) {
    if (chunk_ == nullptr && (chunk_ = lane_.claim()) == nullptr) return false;
    chunk_->ends_unit = true;
    chunk_->failure = std::move(failure);
    lane_.publish();
    chunk_ = nullptr;
    return true;
  }

 private:
  Lane& lane_;
  Chunk* chunk_ = nullptr;
};

// Reader `first` of `step` produces units first, first + step, ... into its lane.
void read_units(std::size_t first, std::size_t step, std::size_t unit_count, const ProduceUnit& produce, Lane& lane) {
  LaneSink sink(lane);
  for (std::size_t unit = first; unit < unit_count; unit += step) {
    Status produced = produce(unit, sink);
    if (!produced.has_value()) {
      // Nothing after a failure can reach the hasher.
      sink.end_unit(std::move(produced).error());
      return;
    }
    if (!sink.end_unit(std::nullopt)) return;
  }
}

// The readers and their lanes; closing the lanes on destruction lets every reader end.
class Readers {
 public:
  explicit Readers(std::size_t count) : lanes_(std::make_unique<Lane[]>(count)), count_(count) {}
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  ~Readers() {
    for (std::size_t index = 0; index < count_; ++index) lanes_[index].close();
    threads_.clear();  // joins
  }

  // False when the system refused a thread.
  bool start(std::size_t unit_count, const ProduceUnit& produce) {
    try {
      for (std::size_t index = 0; index < count_; ++index) {
        threads_.emplace_back(read_units, index, count_, unit_count, std::cref(produce), std::ref(lanes_[index]));
      }
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  Status consume_in_order(std::size_t unit_count, const ConsumeBytes& consume, std::stop_token stop) {
    for (std::size_t unit = 0; unit < unit_count; ++unit) {
      Lane& lane = lanes_[unit % count_];
      for (bool unit_done = false; !unit_done;) {
        if (stop.stop_requested()) return cancelled();
        Chunk& chunk = lane.next();
        consume(std::span(chunk.bytes.get(), chunk.used));
        if (chunk.failure.has_value()) return fail(std::move(*chunk.failure));
        unit_done = chunk.ends_unit;
        lane.release();
      }
    }
    return {};
  }

 private:
  std::unique_ptr<Lane[]> lanes_;
  std::size_t count_;
  std::vector<std::jthread> threads_;  // declared last: joined before the lanes go
};

// The calling thread's sink when no reader runs: one chunk, consumed whenever it is full.
class DirectSink final : public StreamSink {
 public:
  explicit DirectSink(const ConsumeBytes& consume) : consume_(consume) {}

  Result<std::span<std::byte>> room() override {
    if (used_ == chunk_size) flush();
    return std::span(bytes_.get() + used_, chunk_size - used_);
  }
  void fill(std::size_t count) override { used_ += count; }
  void flush() {
    consume_(std::span(bytes_.get(), used_));
    used_ = 0;
  }

 private:
  const ConsumeBytes& consume_;
  std::unique_ptr<std::byte[]> bytes_ = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
  std::size_t used_ = 0;
};

Status produce_in_order(std::size_t unit_count, const ProduceUnit& produce, const ConsumeBytes& consume,
                        std::stop_token stop) {
  DirectSink sink(consume);
  for (std::size_t unit = 0; unit < unit_count; ++unit) {
    if (stop.stop_requested()) return cancelled();
    VTX_TRY(produce(unit, sink));
  }
  sink.flush();
  return {};
}

}  // namespace

Status put(StreamSink& sink, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    VTX_ASSIGN_OR_RETURN(const std::span<std::byte> room, sink.room());
    const std::size_t count = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), count);
    sink.fill(count);
    bytes = bytes.subspan(count);
  }
  return {};
}

Status read_ahead_in_order(std::size_t unit_count, const ProduceUnit& produce, const ConsumeBytes& consume,
                           std::stop_token stop) {
  const std::size_t reader_count = std::min<std::size_t>({platform::usable_processor_count(), max_readers, unit_count});
  if (reader_count > 1) {
    Readers readers(reader_count);
    if (readers.start(unit_count, produce)) return readers.consume_in_order(unit_count, consume, stop);
  }
  return produce_in_order(unit_count, produce, consume, stop);
}

}  // namespace vantorix
