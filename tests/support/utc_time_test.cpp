/*
 * Checks that UTC times convert between text and seconds since 1970 without loss, that parsing
 * takes one exact form only, and that writing clamps years outside 0000 to 9999.
 */
#include "support/utc_time.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorix {
namespace {

using namespace std::chrono;

TEST(UtcTime, ParsesAndWritesTheSameText) {
  struct Case {
    std::string_view text;
    std::int64_t unix_seconds;
  };
  // The cases cover both sides of the epoch, both ends of the four-digit years and 2^31, one more
  // than a signed 32-bit count can hold. The year 2000 is a leap year because 400 divides it.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2038-01-19T03:14:08Z", 2147483648},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const Case& test : cases) {
    const std::optional<UtcTime> time = parse_utc_time(test.text);
    ASSERT_TRUE(time.has_value()) << test.text;
    EXPECT_EQ(time->time_since_epoch().count(), test.unix_seconds) << test.text;
    EXPECT_EQ(format_utc_time(*time), test.text);
  }
}

TEST(UtcTime, RefusesAnythingButTheExactForm) {
  // "+2026-01-01T00:00:0Z" has the right 20 characters, so a length check alone would let it
  // through. 1900 has no 29 February, as 100 divides it but 400 does not.
  for (const std::string_view text : {
           "",
           "2026-01-01",
           "2026-01-01T00:00:00",            // no zone
           "2026-01-01t00:00:00Z",           // lower-case separator
           "2026-01-01T00:00:00z",
           "2026-01-01 00:00:00Z",
           "2026-01-01T00:00:00+00:00",
           "2026-01-01T00:00:00.5Z",
           "2026-1-01T00:00:00Z",
           "+2026-01-01T00:00:0Z",
           " 2026-01-01T00:00:00Z",
           "2026-01-01T00:00:00Z ",
           "2026-00-01T00:00:00Z",
           "2026-13-01T00:00:00Z",
           "2026-01-00T00:00:00Z",
           "2026-04-31T00:00:00Z",
           "2023-02-29T00:00:00Z",
           "1900-02-29T00:00:00Z",
           "2026-01-01T24:00:00Z",
           "2026-01-01T00:60:00Z",
           "2026-01-01T23:59:60Z",  // no leap seconds: the system clock has none either
           "２026-01-01T00:00:00Z",
       }) {
    EXPECT_FALSE(parse_utc_time(text).has_value()) << text;
  }
}

// Times out of range become the nearest one that can be written: the last second of 9999 or the
// first of year 0.
TEST(UtcTime, ClampsWhatTheFormCannotWrite) {
  const UtcTime far_future = sys_days{year{12000} / 1 / 1};
  const UtcTime far_past = sys_days{year{-5} / 1 / 1};
  EXPECT_EQ(format_utc_time(far_future), "9999-12-31T23:59:59Z");
  EXPECT_EQ(format_utc_time(far_past), "0000-01-01T00:00:00Z");
}

}  // namespace
}  // namespace vantorix
