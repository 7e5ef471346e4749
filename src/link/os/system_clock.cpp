#include "link/os/system_clock.h"

#include <ctime>

namespace flash {

UtcTimeOfDay UtcTimeOfDayAt(std::int64_t seconds, std::int64_t nanoseconds) {
  // POSIX time counts every day as 86400 seconds (no leap seconds), so the
  // time of day is the remainder: what gmtime would say, without its work.
  constexpr std::int64_t kSecondsPerDay = 86'400;
  std::int64_t ofDay = seconds % kSecondsPerDay;
  if (ofDay < 0) ofDay += kSecondsPerDay;
  return UtcTimeOfDay{static_cast<unsigned>(ofDay / 3600), static_cast<unsigned>(ofDay / 60 % 60),
                      static_cast<unsigned>(ofDay % 60), static_cast<unsigned>(nanoseconds / 1'000'000)};
}

std::int64_t SystemClock::NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

UtcTimeOfDay SystemClock::UtcNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return UtcTimeOfDayAt(static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec));
}

std::int64_t SystemClock::MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace flash
