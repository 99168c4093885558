#pragma once

#include <functional>
#include <optional>
#include <thread>

#include "support/error.hpp"

namespace vantorix {

// A task run on a thread of its own while the caller goes on; wait() gives its outcome.
// Without a thread to spare the task runs in wait() instead, with the same outcome.
class BackgroundStatus {
 public:
  explicit BackgroundStatus(std::function<Status()> task);
  BackgroundStatus(const BackgroundStatus&) = delete;
  BackgroundStatus& operator=(const BackgroundStatus&) = delete;
  // Waits for the task when wait() was not called.
  ~BackgroundStatus() = default;

  // Returns once the task has ended; its outcome, once.
  Status wait();

 private:
  std::function<Status()> task_;
  std::optional<Status> outcome_;
  std::jthread worker_;  // declared last: joined before the rest goes
};

}  // namespace vantorix
