/*
 * Keeps one outcome slot that either a worker thread fills or, where that thread could not start,
 * wait() fills on the caller's own thread.
 */
#include "support/background_status.hpp"

#include <system_error>

namespace vantorix {

BackgroundStatus::BackgroundStatus(std::function<Status()> task) : task_(std::move(task)) {
  try {
    worker_ = std::jthread([this] { outcome_ = task_(); });
  } catch (const std::system_error&) {
    // wait() runs it.
  }
}

Status BackgroundStatus::wait() {
  if (worker_.joinable()) {
    // Reading outcome_ needs no lock: the join orders the worker's write before it.
    worker_.join();
  } else if (!outcome_.has_value()) {
    outcome_ = task_();
  }
  return std::move(*outcome_);
}

}  // namespace vantorix
