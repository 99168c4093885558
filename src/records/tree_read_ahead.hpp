#pragma once

// The tree digest's stream is made of units (runs of consecutive entries) whose bytes are
// read on reader threads running ahead of the one thread that hashes them, so the reads
// of the next files overlap the hashing of this one while the stream stays in order.

#include <cstddef>
#include <functional>
#include <span>
#include <stop_token>

#include "support/error.hpp"

namespace vantorix {

// Where a unit's bytes go: it hands out room, which the producer fills.
class StreamSink {
 public:
  // Room for at least one more byte. Fails when the stream's reader has gone away.
  virtual Result<std::span<std::byte>> room() = 0;
  // The first `count` bytes of the last room are the stream's next bytes.
  virtual void fill(std::size_t count) = 0;

 protected:
  ~StreamSink() = default;
};

// Copies all of `bytes` into the sink.
Status put(StreamSink& sink, std::span<const std::byte> bytes);

// Writes the bytes of one unit into the sink; a failure ends the stream at that point.
using ProduceUnit = std::function<Status(std::size_t unit, StreamSink& sink)>;
// Takes the stream's bytes in order.
using ConsumeBytes = std::function<void(std::span<const std::byte> bytes)>;

// Hands the bytes of units 0 to `unit_count` - 1, in that order, to `consume` on the
// calling thread, while reader threads produce the units ahead of it. Memory is bounded:
// each reader holds a fixed number of fixed-size chunks. The result is the first failure
// in stream order, exactly as if the units had been produced one after the other on the
// calling thread (which is what happens when no reader thread can be started). A stop
// request ends it before the next chunk with "tree digest cancelled".
Status read_ahead_in_order(std::size_t unit_count, const ProduceUnit& produce, const ConsumeBytes& consume,
                           std::stop_token stop);

}  // namespace vantorix
