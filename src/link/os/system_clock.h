#pragma once
// The real clock: wall-clock seconds and the UTC time of day.

#include <cstdint>

#include "services/clock.h"

namespace flash {

// The UTC time of day of a moment given as seconds and nanoseconds since the
// epoch (as clock_gettime gives it).
UtcTimeOfDay UtcTimeOfDayAt(std::int64_t seconds, std::int64_t nanoseconds);

class SystemClock final : public Clock {
 public:
  std::int64_t NowSeconds() override;
  UtcTimeOfDay UtcNow() override;
  std::int64_t MonotonicMs() override;
};

}  // namespace flash
