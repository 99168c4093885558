/*
 * Spreads numbered tasks over several threads that share one object under one mutex. Each lane
 * claims a run of indices under the lock, releases it for the task itself, and takes it again to
 * record the outcome. A failure lowers the limit beyond which nothing is begun, and the lowest
 * failure becomes the result once the lanes have ended.
 */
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
  // Keeps references to the three functions, so they must outlive the object; do_indexed_work()
  // joins its threads before they can go.
  IndexedWork(std::uint64_t count, const std::function<Status(std::size_t, std::uint64_t)>& task,
              const std::function<void(std::uint64_t)>& done_through,
              const std::function<std::uint64_t(std::uint64_t)>& run_end)
      : task_(task), done_through_(done_through), run_end_(run_end), end_(count), succeeded_(count, false) {}

  void run_lane(std::size_t lane) {
    std::uint64_t index = 0;
    std::uint64_t run_end = 0;  // the lane's run is done when `index` reaches it
    std::unique_lock lock(mutex_);
    for (;;) {
      if (index == run_end) {
        if (next_ >= end_) return;
        index = next_;
        // A run holds at least one index and stays within the count: with 10 indices and a run
        // starting at 8, an answer of 8 becomes 9 and an answer of 12 becomes 10.
        run_end = run_end_ ? std::clamp(run_end_(index), index + 1, succeeded_.size()) : index + 1;
        next_ = run_end;
      } else if (index >= end_) {
        return;  // a lower index failed
      }
      lock.unlock();
      Status outcome = task_(lane, index);
      lock.lock();
      if (!outcome.has_value()) {
        // Lanes finish in any order: if 5 has failed and 3, begun earlier, fails later, 3 replaces
        // it, while a late failure of 7 is dropped.
        if (!failed_index_.has_value() || index < *failed_index_) {
          failed_index_ = index;
          failure_ = std::move(outcome).error();
        }
        end_ = std::min(end_, index);
        // Gives up the rest of the run; next_ is already past the failed index, so the check at
        // the top then ends this lane.
        index = run_end;
        continue;
      }
      // Success may leave gaps: if 2 ends before 1, nothing is reported for 2 until 1 succeeds,
      // and then both are reported in turn.
      succeeded_[index++] = true;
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
  const std::function<std::uint64_t(std::uint64_t)>& run_end_;
  std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::uint64_t end_;  // no index from here on is begun
  std::uint64_t done_ = 0;
  // Neighbouring flags share storage in a vector<bool>, so even writes to different indices need
  // the mutex.
  std::vector<bool> succeeded_;
  std::optional<std::uint64_t> failed_index_;
  std::optional<Error> failure_;
};

}  // namespace

Status do_indexed_work(std::uint64_t count, std::size_t lanes,
                       const std::function<Status(std::size_t lane, std::uint64_t index)>& task,
                       const std::function<void(std::uint64_t index)>& done_through,
                       const std::function<std::uint64_t(std::uint64_t start)>& run_end) {
  IndexedWork work(count, task, done_through, run_end);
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
