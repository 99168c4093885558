/*
 * Counts a transfer's bytes and draws them as one line that overwrites itself. Each advance adds
 * to the count, passes it to the sink if there is one, and redraws once the interval has passed.
 * Finishing draws the last state and drops the display, after which only the counting goes on.
 */
#include "system_support/progress_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/console.hpp"

namespace vantorix {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);
constexpr double mebibyte = 1048576.0;
// Beyond this an estimate says nothing useful.
constexpr double longest_estimate_seconds = 100.0 * 3600.0;

std::string mebibytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / mebibyte);
  return text;
}

// "m:ss", or "h:mm:ss" from an hour on; "--:--" when there is no estimate.
std::string duration_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > longest_estimate_seconds) return "--:--";
  const auto whole = static_cast<unsigned long>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

ProgressLine ProgressLine::on_standard_error(std::string label, std::uint64_t total, ProgressSink* sink,
                                             ProgressPhase phase) {
  // Left empty when there is no terminal: nothing is drawn and the clock is not read, but the sink
  // still gets its counts.
  std::optional<Display> display;
  if (platform::standard_error_is_terminal()) {
    display = Display{[](std::string_view text) {
                        // Progress is a courtesy: a failed write changes nothing else.
                        (void)platform::write_standard_stream(platform::StandardStream::error, text);
                      },
                      [] { return Clock::now(); }};
  }
  if (sink != nullptr) sink->begin(phase, total);
  // The class can be neither copied nor moved, so the line must be returned as a temporary built
  // directly in the caller's object.
  return ProgressLine(std::move(label), total, std::move(display), sink);
}

ProgressLine::ProgressLine(std::string label, std::uint64_t total, Display display)
    : ProgressLine(std::move(label), total, std::optional<Display>(std::move(display))) {}

ProgressLine::ProgressLine(std::string label, std::uint64_t total, std::optional<Display> display, ProgressSink* sink)
    : label_(std::move(label)), total_(total), display_(std::move(display)), sink_(sink) {
  if (display_.has_value()) {
    started_ = display_->now();
    // The first drawing waits a full interval, so a shorter transfer shows only its final line.
    next_redraw_ = started_ + redraw_interval;
  }
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::redraw_when_due() {
  const Clock::time_point now = display_->now();
  if (now < next_redraw_) return;
  redraw(now);
  // Counted from this redraw and not from the missed due time, so a long stall is not followed by
  // a burst of redraws.
  next_redraw_ = now + redraw_interval;
}

void ProgressLine::redraw(Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  // With 30 MiB done, 10 of them cached, after 10 seconds the rate is 2 MiB/s; a total of 50
  // leaves 20, shown as "0:10". The subtraction cannot wrap, because cached bytes are added to
  // both counts before any redraw.
  const double rate = elapsed > 0 ? static_cast<double>(done_ - from_cache_) / elapsed : 0.0;
  // The total is what the source announced; more may arrive than that.
  const std::uint64_t total = std::max(total_, done_);
  // The negative value makes duration_text print "--:--".
  const double left = rate > 0 ? static_cast<double>(total - done_) / rate : -1.0;
  const std::string cached =
      from_cache_ > 0 ? " (" + mebibytes(static_cast<double>(from_cache_)) + " MiB from the cache)" : "";
  std::string text = "\r" + label_ + " " + mebibytes(static_cast<double>(done_)) + " of " +
                     mebibytes(static_cast<double>(total)) + " MiB" + cached + " at " + mebibytes(rate) + " MiB/s, " +
                     duration_text(left) + " left";
  // Spaces cover what a longer line before left behind.
  const std::size_t width = text.size();
  // If the widest line so far had 60 characters and this one has 57, three spaces are added.
  if (width < shown_width_) text.append(shown_width_ - width, ' ');
  shown_width_ = std::max(shown_width_, width);
  shown_ = true;
  display_->write(text);
}

void ProgressLine::finish() {
  if (!display_.has_value()) return;
  if (shown_ || done_ > 0) {
    redraw(display_->now());
    display_->write("\n");
  }
  // Later calls, the destructor's among them, return at the first test and write no second line
  // feed.
  display_.reset();
}

}  // namespace vantorix
