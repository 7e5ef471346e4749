// The real clock's time of day, worked out without gmtime, against gmtime.

#include <gtest/gtest.h>

#include <ctime>

#include "link/os/system_clock.h"

namespace flash {
namespace {

TEST(SystemClockTimeOfDay, AgreesWithGmtime) {
  const struct {
    std::int64_t seconds;
    std::int64_t nanoseconds;
  } cases[] = {
      {0, 0},                        // the epoch
      {1'700'000'000, 42'000'000},   // a Tuesday afternoon in 2023
      {951'782'399, 999'999'999},    // the last second before 29 February 2000
      {951'868'800, 1'000'000},      // the first millisecond of 1 March 2000
      {4'102'444'799, 500'000'000},  // the last second of 2099
      {-1, 999'000'000},             // the second before the epoch
      {-86'401, 0},                  // a day and a second before it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::time_t seconds = static_cast<std::time_t>(c.seconds);
    std::tm utc{};
    ASSERT_NE(::gmtime_r(&seconds, &utc), nullptr);
    const UtcTimeOfDay time = UtcTimeOfDayAt(c.seconds, c.nanoseconds);
    EXPECT_EQ(time.hour, static_cast<unsigned>(utc.tm_hour));
    EXPECT_EQ(time.minute, static_cast<unsigned>(utc.tm_min));
    EXPECT_EQ(time.second, static_cast<unsigned>(utc.tm_sec));
    EXPECT_EQ(time.millisecond, static_cast<unsigned>(c.nanoseconds / 1'000'000));
  }
}

}  // namespace
}  // namespace flash
