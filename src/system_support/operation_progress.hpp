#pragma once

// How far a long operation has come, written by the thread that does the work and read by
// another (the launcher window) at any moment. Each figure is one atomic value: a reader may
// see a phase a moment before its total, never a torn number.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vantorix {

enum class ProgressPhase { waiting, downloading, extracting, verifying };

struct ProgressSnapshot {
  ProgressPhase phase = ProgressPhase::waiting;
  std::uint64_t done = 0;
  // 0 when the phase's size is not known in advance.
  std::uint64_t total = 0;
  // Bytes taken from what is already on this machine instead of the release host; part of
  // `done`. Chunked releases fill it; whole packages leave it at 0.
  std::uint64_t reused = 0;
  std::chrono::steady_clock::duration in_phase{};
  // Since the phase began or its last byte came, whichever is later.
  std::chrono::steady_clock::duration since_last_byte{};
};

class ProgressSink {
 public:
  using Clock = std::chrono::steady_clock;

  void begin(ProgressPhase phase, std::uint64_t total);
  void advance(std::uint64_t bytes);
  void reuse(std::uint64_t bytes);
  ProgressSnapshot snapshot() const;

 private:
  static std::int64_t now_ticks() { return Clock::now().time_since_epoch().count(); }

  std::atomic<ProgressPhase> phase_{ProgressPhase::waiting};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> reused_{0};
  std::atomic<std::int64_t> phase_started_{now_ticks()};
  std::atomic<std::int64_t> last_byte_{now_ticks()};
};

}  // namespace vantorix
