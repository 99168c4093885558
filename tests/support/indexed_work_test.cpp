#include "support/indexed_work.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace vantorix {
namespace {

// Runs of irregular lengths: [0, 3), [3, 4), [4, 20), [20, 57), [57, 99), [99, 100).
const std::vector<std::uint64_t> run_starts = {0, 3, 4, 20, 57, 99};
constexpr std::uint64_t run_count_end = 100;

std::uint64_t end_of_run(std::uint64_t start) {
  const auto next = std::ranges::upper_bound(run_starts, start);
  return next == run_starts.end() ? run_count_end : *next;
}

TEST(IndexedWork, EachRunIsDoneInOrderByOneLane) {
  std::mutex mutex;
  std::condition_variable began_elsewhere;
  bool later_run_began = false;
  std::map<std::size_t, std::vector<std::uint64_t>> done_by_lane;
  std::vector<std::uint64_t> heard;
  const Status outcome = do_indexed_work(
      run_count_end, 4,
      [&](std::size_t lane, std::uint64_t index) {
        std::unique_lock lock(mutex);
        // The first index waits until another lane has taken work, which it would take from
        // the first run if runs were not kept whole.
        if (index == 0) {
          began_elsewhere.wait_for(lock, std::chrono::seconds(10), [&] { return later_run_began; });
        } else if (index >= end_of_run(0)) {
          later_run_began = true;
          began_elsewhere.notify_all();
        }
        done_by_lane[lane].push_back(index);
        return Status();
      },
      [&](std::uint64_t index) { heard.push_back(index); }, end_of_run);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();

  std::vector<std::uint64_t> expected(run_count_end);
  for (std::uint64_t index = 0; index < run_count_end; ++index) expected[index] = index;
  EXPECT_EQ(heard, expected);
  EXPECT_GT(done_by_lane.size(), 1u) << "the work was shared by the lanes";
  std::vector<std::uint64_t> all;
  for (const auto& [lane, indices] : done_by_lane) {
    all.insert(all.end(), indices.begin(), indices.end());
    // Within a lane, every run it began appears whole and in order.
    for (std::size_t at = 0; at < indices.size();) {
      const std::uint64_t start = indices[at];
      ASSERT_TRUE(std::ranges::binary_search(run_starts, start)) << "lane " << lane << " began " << start << " mid-run";
      for (std::uint64_t index = start; index < end_of_run(start); ++index, ++at) {
        ASSERT_LT(at, indices.size()) << "lane " << lane << " left the run from " << start;
        EXPECT_EQ(indices[at], index) << "lane " << lane << ", run from " << start;
      }
    }
  }
  std::ranges::sort(all);
  EXPECT_EQ(all, expected) << "each index done once";
}

// A later run fails first; the earlier run's failure is still the one reported, and no
// index above a failed one is begun, in its own run or after it.
TEST(IndexedWork, TheLowestFailureInRunsIsReportedAndNothingAboveItBegins) {
  std::mutex mutex;
  std::set<std::uint64_t> begun;
  std::latch later_failed(1);
  const Status outcome = do_indexed_work(
      20, 2,
      [&](std::size_t, std::uint64_t index) -> Status {
        {
          std::lock_guard lock(mutex);
          begun.insert(index);
        }
        if (index == 7) {
          later_failed.count_down();
          return fail("index 7");
        }
        if (index == 3) {
          later_failed.wait();
          return fail("index 3");
        }
        return {};
      },
      [](std::uint64_t) {}, [](std::uint64_t start) { return start + 5; });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().to_string(), "index 3");
  EXPECT_EQ(begun, (std::set<std::uint64_t>{0, 1, 2, 3, 5, 6, 7}));
}

}  // namespace
}  // namespace vantorix
