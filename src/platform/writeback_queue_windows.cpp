#include "platform/writeback_queue.hpp"

namespace vantorix::platform {

// Windows takes no request to start writing a file back: its cache manager's lazy writer is
// at that already.
struct WritebackQueue::State {};

WritebackQueue::WritebackQueue() = default;
WritebackQueue::~WritebackQueue() = default;
void WritebackQueue::offer(const File&) {}

}  // namespace vantorix::platform
