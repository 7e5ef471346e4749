#pragma once
// SIGTERM and SIGINT end the window program as its Quit does: the handler
// only writes a byte to a pipe, and the window thread, woken by a socket
// notifier on the pipe, stops a run under way, closes the window and ends the
// event loop, so that update.ini is written as at any other end. A second
// signal of the same kind takes its default action, so a program that cannot
// finish still stops.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace flash::ui {

// Puts the handler in place (and unblocks the two signals, which a parent may
// have left blocked). Before the QApplication: a signal from then on waits in
// the pipe for the event loop.
void InstallQuitSignals();

// While it lives, a signal (one that came earlier too) calls onSignal on the
// window thread, from the event loop.
class QuitSignalWatch {
 public:
  explicit QuitSignalWatch(std::function<void()> onSignal);
  ~QuitSignalWatch();
  QuitSignalWatch(const QuitSignalWatch&) = delete;
  QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

 private:
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace flash::ui
