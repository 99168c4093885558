#include "system_support/progress_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorix {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t mib = 1048576;

// A progress line on a fake terminal with a clock the test moves.
struct FakeTerminal {
  std::vector<std::string> writes;
  ProgressLine::Clock::time_point now{};

  ProgressLine::Display display() {
    return {[this](std::string_view text) { writes.emplace_back(text); }, [this] { return now; }};
  }
};

TEST(ProgressLine, RedrawsInPlaceAtMostTenTimesASecondAndEndsTheLine) {
  FakeTerminal terminal;
  {
    ProgressLine line("Downloading", 4 * mib, terminal.display());
    // A burst of data within the first tenth of a second shows nothing yet.
    for (int i = 0; i < 10; ++i) {
      terminal.now += 9ms;
      line.advance(mib / 20);
    }
    EXPECT_EQ(terminal.writes, std::vector<std::string>{});

    terminal.now = ProgressLine::Clock::time_point{} + 100ms;
    line.advance(mib / 2);  // 1 MiB in 0.1 s
    ASSERT_EQ(terminal.writes.size(), 1u);
    EXPECT_EQ(terminal.writes[0], "\rDownloading 1.0 of 4.0 MiB at 10.0 MiB/s, 0:01 left");

    // Many small pieces over one second: one redraw per tenth of a second at the most.
    for (int i = 0; i < 1000; ++i) {
      terminal.now += 1ms;
      line.advance(1024);
    }
    EXPECT_EQ(terminal.writes.size(), 11u);
    line.finish();
    line.finish();
  }
  ASSERT_EQ(terminal.writes.size(), 13u);  // the destructor adds nothing after finish
  // A space covers the last character of the first, longer line.
  EXPECT_EQ(terminal.writes[11], "\rDownloading 2.0 of 4.0 MiB at 1.8 MiB/s, 0:02 left ");
  EXPECT_EQ(terminal.writes[12], "\n");
}

TEST(ProgressLine, ShortLinesCoverLongerOnesAndEstimatesStayReadable) {
  FakeTerminal terminal;
  ProgressLine line("Extracting", 3000 * mib, terminal.display());
  terminal.now += 1s;
  line.advance(400 * mib);  // 2600 MiB left at 400 MiB/s
  terminal.now += 10s;
  line.advance(10);  // the rate drops to a tenth
  terminal.now += 1s;
  line.finish();
  const std::vector<std::string> expected = {
      "\rExtracting 400.0 of 3000.0 MiB at 400.0 MiB/s, 0:07 left",
      "\rExtracting 400.0 of 3000.0 MiB at 36.4 MiB/s, 1:12 left ",
      "\rExtracting 400.0 of 3000.0 MiB at 33.3 MiB/s, 1:18 left ",
      "\n",
  };
  EXPECT_EQ(terminal.writes, expected);

  struct Case {
    std::uint64_t total;
    std::uint64_t done_after_one_second;
    std::string_view shown;
  };
  const Case cases[] = {
      {2000 * mib, mib / 10, "\rDownloading 0.1 of 2000.0 MiB at 0.1 MiB/s, 5:33:20 left"},
      {10 * mib, 1, "\rDownloading 0.0 of 10.0 MiB at 0.0 MiB/s, --:-- left"},  // years: no estimate
      {mib, 2 * mib, "\rDownloading 2.0 of 2.0 MiB at 2.0 MiB/s, 0:00 left"},   // more than announced
  };
  for (const Case& c : cases) {
    FakeTerminal other;
    ProgressLine transfer("Downloading", c.total, other.display());
    other.now += 1s;
    transfer.advance(c.done_after_one_second);
    EXPECT_EQ(other.writes, std::vector<std::string>{std::string(c.shown)});
  }
}

// What the cache gave counts as done and is shown apart, but does not speed up the estimate:
// only transferred bytes make the rate.
TEST(ProgressLine, BytesFromTheCacheAreShownApartAndLeftOutOfTheRate) {
  FakeTerminal terminal;
  ProgressLine line("Downloading", 10 * mib, terminal.display());
  line.advance_from_cache(6 * mib);
  terminal.now += 1s;
  line.advance(2 * mib);
  ASSERT_EQ(terminal.writes.size(), 1u);
  EXPECT_EQ(terminal.writes[0], "\rDownloading 8.0 of 10.0 MiB (6.0 MiB from the cache) at 2.0 MiB/s, 0:01 left");
  line.finish();
  EXPECT_EQ(terminal.writes.back(), "\n");
}

TEST(ProgressLine, WritesNothingWhenNothingHappened) {
  FakeTerminal terminal;
  { ProgressLine line("Downloading", mib, terminal.display()); }
  EXPECT_EQ(terminal.writes, std::vector<std::string>{});

  // A transfer too quick for any redraw still ends on one line with its final count.
  {
    ProgressLine line("Downloading", 100, terminal.display());
    terminal.now += 20ms;
    line.advance(100);
  }
  EXPECT_EQ(terminal.writes, (std::vector<std::string>{"\rDownloading 0.0 of 0.0 MiB at 0.0 MiB/s, 0:00 left", "\n"}));
}

}  // namespace
}  // namespace vantorix
