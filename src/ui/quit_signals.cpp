/*
 * Turns SIGTERM and SIGINT into bytes on a pipe: the handler writes one byte to the write end, and
 * each watch's socket notifier on the read end drains the bytes and calls back from the event
 * loop. InstallQuitSignals must come first, since a watch built while the pipe is closed watches
 * nothing.
 */
#include "ui/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace flash::ui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

int wakePipe[2] = {-1, -1};

void OnQuitSignal(int) {
  // The write may change errno under the code the signal interrupted, so errno is put back
  // afterwards.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void InstallQuitSignals() {
  if (wakePipe[0] >= 0) return;
  // Non-blocking, so when the pipe is full the handler's write fails instead of hanging inside the
  // signal.
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
    return;  // the signals keep their default action
  }
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  for (const int signal : kSignals) sigaddset(&quitSignals, signal);
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  action.sa_mask = quitSignals;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  ::sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);
}

QuitSignalWatch::QuitSignalWatch(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  if (wakePipe[0] < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(wakePipe[0]), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char drain[16];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {
    }
    if (onSignal_) onSignal_();
  });
}

QuitSignalWatch::~QuitSignalWatch() = default;

}  // namespace flash::ui
