#pragma once
// SIGINT, SIGTERM and SIGHUP from the program's first moment: a handler put in
// place before anything else records them, and once a run's event loop exists
// it is woken through a descriptor, so a signal that comes early ends the
// program with status 130 as one that comes mid-run does. A second signal of
// the same kind takes its default action, so a program that cannot finish its
// cleanup can still be stopped.

#include <functional>

#include "services/event_loop.h"

namespace flash::cli {

// Installs the handler and unblocks the signals (a parent may have left them
// blocked, one perhaps already pending). First thing in main.
void InstallInterruptHandlers();

// A signal has come since InstallInterruptHandlers.
bool InterruptReceived();

// From now on the handler writes a byte to fd for every signal (-1: no more).
// A signal that already came is not written again: check InterruptReceived.
void SetInterruptWakeFd(int fd);

// For work with nothing to close: from now on a signal ends the program at
// once with status 130. Returns true when a signal already came (the caller
// then ends with 130 itself).
bool ExitAtOnceOnInterrupt();

// While it lives, a signal (or one that came before) runs onInterrupt on the
// window thread and ends the Qt event loop, so the run's files and port are
// closed as at any other end.
class InterruptWatch {
 public:
  InterruptWatch(EventLoop& loop, std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const { return InterruptReceived(); }

 private:
  EventLoop& loop_;
  int fds_[2] = {-1, -1};
};

}  // namespace flash::cli
