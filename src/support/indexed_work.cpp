#include "support/indexed_work.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace vantorix {
namespace {

class IndexedWork {
 public:
  IndexedWork(std::uint64_t count, const std::function<Status(std::size_t, std::uint64_t)>& task,
              const std::function<void(std::uint64_t)>& done_through)
      : task_(task), done_through_(done_through), end_(count), succeeded_(count, false) {}

  void run_lane(std::size_t lane) {
    for (;;) {
      std::uint64_t index = 0;
      {
        std::lock_guard lock(mutex_);
        if (next_ >= end_) return;
        index = next_++;
      }
      Status outcome = task_(lane, index);
      std::lock_guard lock(mutex_);
      if (!outcome.has_value()) {
        if (!failed_index_.has_value() || index < *failed_index_) {
          failed_index_ = index;
          failure_ = std::move(outcome).error();
        }
        end_ = std::min(end_, index);
        continue;
      }
      succeeded_[index] = true;
      while (done_ < succeeded_.size() && succeeded_[done_]) done_through_(done_++);
    }
  }

  Status result() {
    if (failure_.has_value()) return fail(std::move(*failure_));
    return {};
  }

 private:
  const std::function<Status(std::size_t, std::uint64_t)>& task_;
  const std::function<void(std::uint64_t)>& done_through_;
  std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::uint64_t end_;  // no index from here on is begun
  std::uint64_t done_ = 0;
  std::vector<bool> succeeded_;
  std::optional<std::uint64_t> failed_index_;
  std::optional<Error> failure_;
};

}  // namespace

Status do_indexed_work(std::uint64_t count, std::size_t lanes,
                       const std::function<Status(std::size_t lane, std::uint64_t index)>& task,
                       const std::function<void(std::uint64_t index)>& done_through) {
  IndexedWork work(count, task, done_through);
  {
    std::vector<std::jthread> threads;
    try {
      for (std::size_t lane = 1; lane < lanes; ++lane) threads.emplace_back([&work, lane] { work.run_lane(lane); });
    } catch (const std::system_error&) {
      // The lanes that started, and this thread, share the work.
    }
    work.run_lane(0);
  }  // joins
  return work.result();
}

}  // namespace vantorix
