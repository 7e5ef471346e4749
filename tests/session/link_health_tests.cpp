// The link's health from a run's events: the round trips' median and maximum,
// kept as counts by the millisecond, against the figures of the sorted list.

#include "session/link_health.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace flash {
namespace {

// Worked case: {4, 1, 3, 2} sorts to 1, 2, 3, 4, and place 4 / 2 = 2 holds 3. Values past the
// per-millisecond table must still give exact figures: {1, 9000, 8000, 7000, 6000} sorts so that
// place 2 holds 7000. 2047 and 2048 test the table's edge.
TEST(LinkHealth, MedianAndMaximumAreThoseOfTheSortedRoundTrips) {
  const struct {
    const char* name;
    std::vector<std::int64_t> roundTripsMs;
    std::int64_t median;  // the round trip at place n / 2 (from 0) in sorted order
    std::int64_t max;
  } cases[] = {
      {"one answer", {7}, 7, 7},
      {"odd count", {9, 1, 5}, 5, 9},
      {"even count takes the upper middle", {4, 1, 3, 2}, 3, 4},
      {"all equal", {12, 12, 12, 12, 12}, 12, 12},
      {"zero milliseconds", {0, 0, 1}, 0, 1},
      {"time-outs beyond the table", {5000, 3, 40000, 5000, 2}, 5000, 40000},
      {"the table's last millisecond and the first beyond it", {2047, 2048, 2047, 2048}, 2048, 2048},
      {"median beyond the table", {1, 9000, 8000, 7000, 6000}, 7000, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkHealth health;
    for (const std::int64_t ms : c.roundTripsMs) health.OnAnswerTimed(AnswerTimed{ms});
    const LinkHealthFigures figures = health.Figures();
    EXPECT_EQ(figures.answers, static_cast<int>(c.roundTripsMs.size()));
    EXPECT_EQ(figures.medianRoundTripMs, c.median);
    EXPECT_EQ(figures.maxRoundTripMs, c.max);
  }
}

// Reset clears the answers, repeats and ignored replies alike, so one later answer of 4 ms is both
// median and maximum over a count of 1.
TEST(LinkHealth, ARunStartsFromNothing) {
  LinkHealth health;
  health.OnAnswerTimed(AnswerTimed{30});
  health.OnAnswerTimed(AnswerTimed{3000});
  health.OnPacketRepeated(PacketRepeated{12, RepeatReason::TimeOut, 2});
  health.OnReplyIgnored(ReplyIgnored{IgnoredReason::Extra, ":12\r"});
  health.Reset();
  EXPECT_EQ(DescribeLinkHealth(health.Figures()),
            "no answer timed; repeats: 0 for time-outs, 0 for wrong echoes; replies that moved nothing: 0");
  health.OnAnswerTimed(AnswerTimed{4});
  EXPECT_EQ(DescribeLinkHealth(health.Figures()),
            "round trip median 4 ms, max 4 ms over 1 answers; repeats: 0 for time-outs, 0 for wrong echoes; "
            "replies that moved nothing: 0");
}

}  // namespace
}  // namespace flash
