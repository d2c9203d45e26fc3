/*
 * Checks the retry delay, which doubles per failure from 1 s to a ceiling of 30 s and is raised to
 * the server's Retry-After when that is longer, and the parser that reads this header's seconds.
 */
#include "platform/net/backoff.h"

#include <gtest/gtest.h>

namespace ak {
namespace {

TEST(Backoff, DoublesFromOneSecondToThirtyAndStartsAgainAfterReset) {
  Backoff b;
  WebResponse failed;
  std::vector<double> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(b.NextDelay(failed));
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
  b.Reset();
  EXPECT_EQ(b.NextDelay(failed), 1);
}

TEST(Backoff, WaitsAtLeastTheServersRetryAfterWithinABound) {
  Backoff b;
  WebResponse busy;
  // The doubling goes on underneath: steps 1, 2 and 4 are lifted to 7, and the fourth step, 8,
  // stands by itself.
  busy.retryAfterSeconds = 7;
  EXPECT_EQ(b.NextDelay(busy), 7);
  EXPECT_EQ(b.NextDelay(busy), 7);
  EXPECT_EQ(b.NextDelay(busy), 7);
  EXPECT_EQ(b.NextDelay(busy), 8);  // the ladder has passed what the server asked
  busy.retryAfterSeconds = 1e9;
  EXPECT_EQ(b.NextDelay(busy), Backoff::kLongestRetryAfterSeconds);
}

// The header name matches in any case and blanks around the value are skipped. The value must be
// digits throughout, so a date, a sign or trailing letters yield nothing, as does a number that is
// too large.
TEST(Backoff, ReadsOnlyDeltaSecondsRetryAfterLines) {
  struct Case {
    const char* line;
    std::optional<double> seconds;
  } cases[] = {
      {"Retry-After: 120\r\n", 120},
      {"retry-after:5", 5},
      {"RETRY-AFTER: \t 0 \r\n", 0},
      {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", std::nullopt},
      {"Retry-After: -3\r\n", std::nullopt},
      {"Retry-After: 12abc\r\n", std::nullopt},
      {"Retry-After: 99999999999999\r\n", std::nullopt},
      {"Retry-After:\r\n", std::nullopt},
      {"Content-Length: 5\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryAfterHeader(c.line), c.seconds) << c.line;
}

}  // namespace
}  // namespace ak
