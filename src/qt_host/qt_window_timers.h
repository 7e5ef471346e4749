#pragma once
// Window timers by id on Qt's timers, as the engine expects them: periodic
// until killed, and setting a running timer restarts its interval.
//
// A run restarts its reply timer with every packet. Restarting a Qt timer
// takes it out of the event dispatcher and puts it back, so a restart here
// only moves the timer's deadline on: Qt's timer keeps running, and when it
// comes due before the deadline it is set again for the rest. Expiries come
// at the same moments as if Qt's timer had been restarted each time.

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace flash {

class QtWindowTimers {
 public:
  QtWindowTimers();
  ~QtWindowTimers();
  QtWindowTimers(const QtWindowTimers&) = delete;
  QtWindowTimers& operator=(const QtWindowTimers&) = delete;

  // Where expiries go (the engine's OnTimer).
  void SetHandler(std::function<void(int timerId)> onTimer) { onTimer_ = std::move(onTimer); }
  void Set(int timerId, int milliseconds);
  void Kill(int timerId);
  bool Running(int timerId) const;

 private:
  struct Timer;
  using Clock = std::chrono::steady_clock;

  // Qt's timer has come due: an expiry, or the rest of a restarted interval.
  void QtTimerDue(int timerId);
  static void StartQtTimer(Timer& timer, int milliseconds, Clock::time_point now);

  std::function<void(int)> onTimer_;
  std::map<int, std::unique_ptr<Timer>> timers_;
};

}  // namespace flash
