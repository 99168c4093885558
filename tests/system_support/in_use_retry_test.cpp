/*
 * Checks the retry that waits for a file or folder held by another program. Each test passes a try
 * that returns scripted errors and replaces the wait with a function that notes the pauses, so no
 * test really sleeps. The first test traces single tries and pauses under a small policy; the
 * second adds up the pauses of the default policy.
 */
#include "system_support/in_use_retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantorix {
namespace {

using std::chrono::milliseconds;

// The two errors differ in their condition, and only in_use may lead to another try.
Error in_use() { return Error::from_system(32, "held by another program", Error::Condition::in_use); }
Error refused() { return Error::from_system(5, "refused for good", Error::Condition::other); }

const std::string hint =
    "/games/Vantorix is still in use (close the game and any window showing its folder, then try again)";

// In each case there is one outcome for every expected try and one wait fewer than tries, since no
// pause follows the last try.
struct Case {
  const char* name;
  std::vector<std::optional<Error>> outcomes;  // one per try; nothing is success
  int tries;                                   // how many the retry must make
  std::vector<milliseconds> waits;             // between them
  const char* error;                           // nullptr: success
};

// Five tries at most, from 50 ms doubling up to 150 ms.
TEST(InUseRetry, TriesAgainOnlyWhileTheEntryIsInUseAndThenNamesTheLikelyCause) {
  const std::vector<Case> cases = {
      {"free at once", {std::nullopt}, 1, {}, nullptr},
      {"released after two tries", {in_use(), in_use(), std::nullopt}, 3, {milliseconds(50), milliseconds(100)}, nullptr},
      {"held throughout",
       {in_use(), in_use(), in_use(), in_use(), in_use()},
       5,
       {milliseconds(50), milliseconds(100), milliseconds(150), milliseconds(150)},
       "/games/Vantorix is still in use (close the game and any window showing its folder, then try again): "
       "held by another program"},
      {"another failure is final", {refused()}, 1, {}, "refused for good"},
      {"another failure after a wait is final, without the hint", {in_use(), refused()}, 2, {milliseconds(50)},
       "refused for good"},
  };
  for (const Case& c : cases) {
    std::vector<milliseconds> waits;
    // With these limits the pauses run 50, 100, 150, 150: the second doubling would give 200 and
    // is cut to 150.
    const InUseRetry retry{5, milliseconds(50), milliseconds(150), [&](milliseconds pause) { waits.push_back(pause); }};
    int tries = 0;
    const Status outcome = retry_while_in_use(
        "/games/Vantorix",
        [&]() -> Status {
          // The counter moves on with each call, and at() throws if the retry makes more tries
          // than the case has outcomes.
          const std::optional<Error>& next = c.outcomes.at(static_cast<std::size_t>(tries++));
          if (next.has_value()) return fail(*next);
          return {};
        },
        retry);
    EXPECT_EQ(tries, c.tries) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
    if (c.error == nullptr) {
      EXPECT_TRUE(outcome.has_value()) << c.name;
    } else {
      ASSERT_FALSE(outcome.has_value()) << c.name;
      EXPECT_EQ(outcome.error().to_string(), c.error) << c.name;
    }
  }
}

// The program's own policy waits about fifteen seconds in all before it gives up.
TEST(InUseRetry, TheDefaultPolicyWaitsAboutFifteenSeconds) {
  milliseconds waited{0};
  InUseRetry retry;
  // Only the wait is replaced, so the number of tries and the pauses are the defaults under test.
  retry.wait = [&](milliseconds pause) { waited += pause; };
  const Status outcome = retry_while_in_use("/games/Vantorix", [] -> Status { return fail(in_use()); }, retry);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().to_string().starts_with(hint)) << outcome.error().to_string();
  // The wide bounds leave room to tune the policy without touching the test.
  EXPECT_GE(waited, milliseconds(10'000));
  EXPECT_LE(waited, milliseconds(20'000));
}

}  // namespace
}  // namespace vantorix
