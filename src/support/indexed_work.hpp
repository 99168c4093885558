#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "support/error.hpp"

namespace vantorix {

// Does `task(lane, index)` for every index from 0 to `count` - 1 on up to `lanes` threads:
// lane 0 is the calling thread, each other lane a thread of its own (fewer when the system
// refuses threads). Indices are taken in increasing order, in runs: given `run_end`, a lane
// takes the indices from `start` up to run_end(start) (exclusive, beyond `start`) together
// and does them in order, else one index at a time. Once an index fails no higher one is
// begun. `done_through(index)` hears, in increasing order and under a lock, of each
// index once it and every index below it have succeeded. The result is the failure of the
// lowest failing index, so tasks whose outcome does not depend on one another fail exactly
// as if they had been done one after the other.
Status do_indexed_work(std::uint64_t count, std::size_t lanes,
                       const std::function<Status(std::size_t lane, std::uint64_t index)>& task,
                       const std::function<void(std::uint64_t index)>& done_through,
                       const std::function<std::uint64_t(std::uint64_t start)>& run_end = {});

}  // namespace vantorix
