#pragma once

#include <memory>

#include "platform/file.hpp"

namespace vantorix::platform {

// Starts writing the bytes of files just written to the disk, on a thread of its own, so
// that a flush of them later finds less to wait for while the writers go on at the pace of
// the memory, not of the disk. Only advice: a file offered while the queue is full, or one
// whose handle cannot be held, is left to that flush, and nothing is ever reported. Where
// the system has no such request, nothing is done.
class WritebackQueue {
 public:
  WritebackQueue();
  WritebackQueue(const WritebackQueue&) = delete;
  WritebackQueue& operator=(const WritebackQueue&) = delete;
  // Lets go of the files not yet started on.
  ~WritebackQueue();

  // `file` was written; it may be closed as soon as this returns. Safe from any thread.
  void offer(const File& file);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantorix::platform
