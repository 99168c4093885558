#include "system_support/operation_progress.hpp"

#include <gtest/gtest.h>

namespace vantorix {
namespace {

// The window draws its bar from done + reused over total + reused_total: bytes from the
// cache are part of done, bytes reused from the installed game are not, and a new phase
// starts every count afresh.
TEST(ProgressSink, CountsEachSourceOnceAndANewPhaseStartsAfresh) {
  ProgressSink sink;
  sink.begin(ProgressPhase::downloading, 100, 50);
  sink.advance(10);
  sink.advance_from_cache(20);
  sink.reuse(5);
  sink.reuse(7);
  ProgressSnapshot snapshot = sink.snapshot();
  EXPECT_EQ(snapshot.phase, ProgressPhase::downloading);
  EXPECT_EQ(snapshot.done, 30u);
  EXPECT_EQ(snapshot.from_cache, 20u);
  EXPECT_EQ(snapshot.total, 100u);
  EXPECT_EQ(snapshot.reused, 12u);
  EXPECT_EQ(snapshot.reused_total, 50u);

  sink.begin(ProgressPhase::checking, 0);
  snapshot = sink.snapshot();
  EXPECT_EQ(snapshot.phase, ProgressPhase::checking);
  EXPECT_EQ(snapshot.done + snapshot.from_cache + snapshot.total + snapshot.reused + snapshot.reused_total, 0u);
}

}  // namespace
}  // namespace vantorix
