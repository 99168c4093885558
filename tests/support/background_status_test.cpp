#include "support/background_status.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace vantorix {
namespace {

TEST(BackgroundStatus, RunsBesideTheCallerAndGivesItsOutcome) {
  std::latch caller_went_on(1);
  std::thread::id ran_on;
  BackgroundStatus failing([&] {
    ran_on = std::this_thread::get_id();
    // The caller reaches the line after the construction while the task still runs.
    caller_went_on.wait();
    return Status(fail("flush staged installation"));
  });
  caller_went_on.count_down();
  const Status outcome = failing.wait();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().to_string(), "flush staged installation");
  EXPECT_NE(ran_on, std::this_thread::get_id());

  BackgroundStatus succeeding([] { return Status(); });
  EXPECT_TRUE(succeeding.wait().has_value());
}

TEST(BackgroundStatus, ALeftTaskIsWaitedForOnDestruction) {
  std::atomic<bool> finished = false;
  {
    BackgroundStatus task([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
      return Status();
    });
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vantorix
