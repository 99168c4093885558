#pragma once

// Operations on the game's folder that another program may be holding for a while: the
// running game (its working directory is that folder), a window showing the folder, an
// antivirus scanner or the search indexer reading freshly written files.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/error.hpp"

namespace vantorix {

// How long such an operation is tried again: waits from `first_wait` on, doubling up to
// `longest_wait`, for `attempts` tries in all (the defaults wait about 15 seconds in all).
struct InUseRetry {
  int attempts = 13;
  std::chrono::milliseconds first_wait{50};
  std::chrono::milliseconds longest_wait{2000};
  // Sleeps between tries; tests pass their own.
  std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };
};

// Runs `operation` until it succeeds, fails for a reason other than something holding
// `entry` (that failure is returned unchanged at once), or has been tried `retry.attempts`
// times. When every try found the entry in use, the last failure gets the context
// "{entry} is still in use (close the game and any window showing its folder, then try again)".
Status retry_while_in_use(const std::filesystem::path& entry, const std::function<Status()>& operation,
                          const InUseRetry& retry = {});

}  // namespace vantorix
