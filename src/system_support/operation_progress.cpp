/*
 * Keeps the running counts of one phase in atomics, so that the working thread never waits for a
 * reader. Beginning a phase clears the counts, the advancing calls add to them, and a snapshot
 * turns the stored clock ticks into durations.
 */
#include "system_support/operation_progress.hpp"

namespace vantorix {

void ProgressSink::begin(ProgressPhase phase, std::uint64_t total, std::uint64_t reused_total) {
  const std::int64_t now = now_ticks();
  done_ = 0;
  reused_ = 0;
  from_cache_ = 0;
  total_ = total;
  reused_total_ = reused_total;
  phase_started_ = now;
  last_byte_ = now;
  // Stored last, while snapshot loads it first: a reader that sees the new phase does not get the
  // counts of the one before.
  phase_ = phase;
}

void ProgressSink::advance(std::uint64_t bytes) {
  done_.fetch_add(bytes, std::memory_order_relaxed);
  last_byte_.store(now_ticks(), std::memory_order_relaxed);
}

void ProgressSink::advance_from_cache(std::uint64_t bytes) {
  from_cache_.fetch_add(bytes, std::memory_order_relaxed);
  // Cached bytes are part of `done_` too.
  advance(bytes);
}

void ProgressSink::reuse(std::uint64_t bytes) {
  reused_.fetch_add(bytes, std::memory_order_relaxed);
  last_byte_.store(now_ticks(), std::memory_order_relaxed);
}

ProgressSnapshot ProgressSink::snapshot() const {
  const std::int64_t now = now_ticks();
  return {phase_.load(),
          done_.load(),
          total_.load(),
          reused_.load(),
          Clock::duration(now - phase_started_.load()),
          Clock::duration(now - last_byte_.load()),
          reused_total_.load(),
          from_cache_.load()};
}

}  // namespace vantorix
