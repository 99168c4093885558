#pragma once

// How far a long operation has come, written by the thread that does the work and read by
// another (the launcher window) at any moment. Each figure is one atomic value: a reader may
// see a phase a moment before its total, never a torn number.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vantorix {

// In the order an installation meets them. A chunked release assembles its files as its
// chunks arrive, in its downloading phase; only one with nothing to fetch is assembling.
enum class ProgressPhase { waiting, downloading, extracting, assembling, checking, verifying };

struct ProgressSnapshot {
  ProgressPhase phase = ProgressPhase::waiting;
  std::uint64_t done = 0;
  // 0 when the phase's size is not known in advance.
  std::uint64_t total = 0;
  // Bytes copied from the installed game instead of fetched, apart from `done`, of the
  // `reused_total` planned. Chunked releases fill them; whole packages leave them at 0.
  std::uint64_t reused = 0;
  std::chrono::steady_clock::duration in_phase{};
  // Since the phase began or its last byte came, whichever is later.
  std::chrono::steady_clock::duration since_last_byte{};
  std::uint64_t reused_total = 0;
  // The part of `done` that a cache on this machine gave instead of the release host.
  std::uint64_t from_cache = 0;
};

class ProgressSink {
 public:
  using Clock = std::chrono::steady_clock;

  void begin(ProgressPhase phase, std::uint64_t total, std::uint64_t reused_total = 0);
  void advance(std::uint64_t bytes);
  void advance_from_cache(std::uint64_t bytes);
  void reuse(std::uint64_t bytes);
  ProgressSnapshot snapshot() const;

 private:
  static std::int64_t now_ticks() { return Clock::now().time_since_epoch().count(); }

  std::atomic<ProgressPhase> phase_{ProgressPhase::waiting};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> reused_{0};
  std::atomic<std::uint64_t> reused_total_{0};
  std::atomic<std::uint64_t> from_cache_{0};
  std::atomic<std::int64_t> phase_started_{now_ticks()};
  std::atomic<std::int64_t> last_byte_{now_ticks()};
};

}  // namespace vantorix
