// Window timers on Qt's timers. A restart before the timer comes due only
// moves its deadline, so these check the moments of the expiries: never
// before an interval after the last restart, and then once an interval.

#include "qt_host/qt_window_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "cli_test_support.h"

namespace flash::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class QtWindowTimersTest : public ::testing::Test {
 protected:
  QtWindowTimersTest() {
    testing::EnsureQtApp();
    timers_.SetHandler([this](int timerId) { expiries_.push_back(Expiry{timerId, Clock::now()}); });
  }

  // Waits without turning the event loop: no expiry can be handed over meanwhile.
  static void Idle(milliseconds time) { std::this_thread::sleep_for(time); }

  struct Expiry {
    int timerId;
    Clock::time_point at;
  };
  QtWindowTimers timers_;
  std::vector<Expiry> expiries_;
};

TEST_F(QtWindowTimersTest, RestartsMoveTheExpiriesOnAndTheTimerKeepsItsInterval) {
  timers_.Set(1, 40);
  Clock::time_point lastSet;
  for (int i = 0; i < 3; ++i) {
    Idle(milliseconds(15));
    lastSet = Clock::now();
    timers_.Set(1, 40);  // as a run restarts its reply timer with every packet
  }
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return expiries_.size() >= 3; }));
  timers_.Kill(1);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(expiries_[k].timerId, 1);
    EXPECT_GE(expiries_[k].at - lastSet, milliseconds(40) * static_cast<int>(k + 1));
  }
}

TEST_F(QtWindowTimersTest, ARestartWithAShorterIntervalComesDueSooner) {
  timers_.Set(1, 600'000);
  timers_.Set(1, 10);
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !expiries_.empty(); }));
  timers_.Kill(1);
  EXPECT_EQ(expiries_[0].timerId, 1);
}

TEST_F(QtWindowTimersTest, AKilledTimerNeverComesDueAndCanBeSetAgain) {
  timers_.Set(2, 5);
  timers_.Set(2, 5);
  timers_.Kill(2);
  EXPECT_FALSE(timers_.Running(2));
  timers_.Set(3, 30);
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !expiries_.empty(); }));
  timers_.Kill(3);
  ASSERT_EQ(expiries_.size(), 1u);
  EXPECT_EQ(expiries_[0].timerId, 3);

  const Clock::time_point set = Clock::now();
  timers_.Set(2, 20);
  EXPECT_TRUE(timers_.Running(2));
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return expiries_.size() == 2; }));
  timers_.Kill(2);
  EXPECT_EQ(expiries_[1].timerId, 2);
  EXPECT_GE(expiries_[1].at - set, milliseconds(20));
}

}  // namespace
}  // namespace flash::cli
