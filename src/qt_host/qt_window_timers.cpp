#include "qt_host/qt_window_timers.h"

#include <QTimer>

#include <algorithm>

namespace flash {

struct QtWindowTimers::Timer {
  QTimer qtTimer;
  bool running = false;            // the window timer, as the engine sees it
  int intervalMs = 0;
  Clock::time_point deadline{};    // when the window timer comes due
  int qtIntervalMs = 0;            // what Qt's timer was last started with
  Clock::time_point qtDue{};       // when Qt's timer comes due next
};

QtWindowTimers::QtWindowTimers() = default;
QtWindowTimers::~QtWindowTimers() = default;

void QtWindowTimers::StartQtTimer(Timer& timer, int milliseconds, Clock::time_point now) {
  timer.qtTimer.start(milliseconds);
  timer.qtIntervalMs = milliseconds;
  timer.qtDue = now + std::chrono::milliseconds(milliseconds);
}

void QtWindowTimers::Set(int timerId, int milliseconds) {
  auto& slot = timers_[timerId];
  if (!slot) {
    slot = std::make_unique<Timer>();
    slot->qtTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slot->qtTimer, &QTimer::timeout, [this, timerId] { QtTimerDue(timerId); });
  }
  Timer& timer = *slot;
  const Clock::time_point now = Clock::now();
  timer.running = true;
  timer.intervalMs = std::max(milliseconds, 0);
  timer.deadline = now + std::chrono::milliseconds(timer.intervalMs);
  // Qt's timer is started again only when it would come due after the new
  // deadline; otherwise it comes due first and is set for the rest then.
  if (!timer.qtTimer.isActive() || timer.qtDue > timer.deadline) StartQtTimer(timer, timer.intervalMs, now);
}

void QtWindowTimers::Kill(int timerId) {
  const auto found = timers_.find(timerId);
  if (found == timers_.end() || !found->second->running) return;
  found->second->running = false;
  found->second->qtTimer.stop();
}

bool QtWindowTimers::Running(int timerId) const {
  const auto found = timers_.find(timerId);
  return found != timers_.end() && found->second->running;
}

void QtWindowTimers::QtTimerDue(int timerId) {
  Timer& timer = *timers_.at(timerId);
  if (!timer.running) {
    timer.qtTimer.stop();
    return;
  }
  const Clock::time_point now = Clock::now();
  if (now < timer.deadline) {
    // Restarted since Qt's timer was started: wait for the rest, rounded up.
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(timer.deadline - now);
    StartQtTimer(timer, static_cast<int>(rest.count()), now);
    return;
  }
  // An expiry. The next one follows an interval after this one was due, as a
  // periodic Qt timer's does (an interval after now, when it is late by more).
  const auto interval = std::chrono::milliseconds(timer.intervalMs);
  timer.deadline += interval;
  if (timer.deadline <= now) timer.deadline = now + interval;
  if (timer.qtIntervalMs != timer.intervalMs) {
    StartQtTimer(timer, timer.intervalMs, now);
  } else {
    timer.qtDue = timer.deadline;
  }
  if (onTimer_) onTimer_(timerId);
}

}  // namespace flash
