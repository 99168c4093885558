/*
 * Repeats an operation while its error says the entry is in use, pausing longer after each such
 * failure.
 */
#include "system_support/in_use_retry.hpp"

#include <algorithm>

#include "system_support/display_path.hpp"

namespace vantorix {

Status retry_while_in_use(const std::filesystem::path& entry, const std::function<Status()>& operation,
                          const InUseRetry& retry) {
  std::chrono::milliseconds pause = retry.first_wait;
  for (int attempt = 1;; ++attempt) {
    Status done = operation();
    if (done.has_value() || !done.error().is_in_use()) return done;
    // Tested before the wait, so no pause follows the last try: 13 tries make 12 waits, by default
    // 50 ms doubling to 1600, then six of 2000.
    if (attempt >= retry.attempts) {
      return fail(std::move(done).error().context(
          display_path(entry) + " is still in use (close the game and any window showing its folder, then try again)"));
    }
    retry.wait(pause);
    pause = std::min(pause * 2, retry.longest_wait);
  }
}

}  // namespace vantorix
