#pragma once

// A progress line for a long transfer on standard error: bytes done, total, rate and time
// left, redrawn in place at most ten times a second and ended with a line feed. Shown only
// when standard error is a terminal; anywhere else nothing at all is written, so captured
// output stays exactly as it was.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system_support/operation_progress.hpp"

namespace vantorix {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // Where the line goes and what time it is.
  struct Display {
    std::function<void(std::string_view)> write;
    std::function<Clock::time_point()> now;
  };

  // On standard error when it is a terminal, else a line that shows nothing. `label` begins
  // the line ("Downloading"). A `sink`, if given, follows the same count as `phase`.
  static ProgressLine on_standard_error(std::string label, std::uint64_t total, ProgressSink* sink = nullptr,
                                        ProgressPhase phase = ProgressPhase::downloading);
  ProgressLine(std::string label, std::uint64_t total, Display display);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Ends the line if `finish` was not called.
  ~ProgressLine();

  void advance(std::uint64_t bytes) {
    done_ += bytes;
    if (sink_ != nullptr) sink_->advance(bytes);
    if (display_.has_value()) redraw_when_due();
  }

  // Bytes done without a transfer: counted as done, shown apart ("X MiB from the cache"), and
  // left out of the rate.
  void advance_from_cache(std::uint64_t bytes) {
    from_cache_ += bytes;
    advance(bytes);
  }

  // Shows the final count and ends the line with a line feed; nothing when nothing was shown
  // and nothing was done. Later calls do nothing.
  void finish();

 private:
  ProgressLine(std::string label, std::uint64_t total, std::optional<Display> display, ProgressSink* sink = nullptr);
  void redraw_when_due();
  void redraw(Clock::time_point now);

  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t from_cache_ = 0;
  std::optional<Display> display_;
  ProgressSink* sink_ = nullptr;
  Clock::time_point started_{};
  Clock::time_point next_redraw_{};
  std::size_t shown_width_ = 0;
  bool shown_ = false;
};

}  // namespace vantorix
