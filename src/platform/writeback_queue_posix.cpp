#include "platform/writeback_queue.hpp"

#include <fcntl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantorix::platform {
namespace {

// Enough to keep the disk busy behind a few writers; few enough open handles to stay far
// from the process's limit.
constexpr std::size_t queued_at_most = 64;

}  // namespace

struct WritebackQueue::State {
  std::mutex mutex;
  std::condition_variable offered;
  std::deque<OwnedHandle> files;
  bool closing = false;
  std::jthread worker;  // declared last: joined before the rest goes

  // Starting a file's writeback waits while the disk's queue is full: done here, it holds up
  // no writer.
  void start_writebacks() {
    std::unique_lock lock(mutex);
    for (;;) {
      offered.wait(lock, [this] { return !files.empty() || closing; });
      if (closing) return;
      OwnedHandle file = std::move(files.front());
      files.pop_front();
      lock.unlock();
      ::sync_file_range(static_cast<int>(file.get()), 0, 0, SYNC_FILE_RANGE_WRITE);
      (void)file.close();
      lock.lock();
    }
  }
};

WritebackQueue::WritebackQueue() : state_(std::make_unique<State>()) {
  try {
    state_->worker = std::jthread([state = state_.get()] { state->start_writebacks(); });
  } catch (const std::system_error&) {
    // No thread to spare: nothing is queued.
  }
}

WritebackQueue::~WritebackQueue() {
  if (!state_->worker.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->offered.notify_one();
}

void WritebackQueue::offer(const File& file) {
  if (!state_->worker.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closing || state_->files.size() >= queued_at_most) return;
  }
  const int held = ::fcntl(static_cast<int>(file.handle_.get()), F_DUPFD_CLOEXEC, 0);
  if (held < 0) return;
  OwnedHandle handle(held);
  {
    std::lock_guard lock(state_->mutex);
    state_->files.push_back(std::move(handle));
  }
  state_->offered.notify_one();
}

}  // namespace vantorix::platform
