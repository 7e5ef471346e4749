/*
 * A handler records SIGINT, SIGTERM and SIGHUP in flags and, while a wake descriptor is set,
 * writes one byte to it. InterruptWatch owns a non-blocking pipe whose read end the event loop
 * watches, so that byte becomes a callback on the loop's thread, which runs onInterrupt and ends
 * the Qt loop. After ExitAtOnceOnInterrupt, the handler instead calls _exit with the interrupted
 * status.
 */
#include "cli/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>

#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t received = 0;
volatile sig_atomic_t wakeFd = -1;
volatile sig_atomic_t exitAtOnce = 0;

void OnSignal(int) {
  // Only write and _exit are called here, and errno is restored, so the code the signal
  // interrupted sees its own value.
  const int saved = errno;
  received = 1;
  if (exitAtOnce != 0) _exit(ToInt(ExitStatus::Interrupted));
  const int fd = wakeFd;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

void InstallInterruptHandlers() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int signal : kSignals) sigaddset(&stopSignals, signal);
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  action.sa_mask = stopSignals;  // one handler at a time
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
  sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

bool InterruptReceived() { return received != 0; }

void SetInterruptWakeFd(int fd) { wakeFd = fd; }

bool ExitAtOnceOnInterrupt() {
  exitAtOnce = 1;
  return received != 0;
}

InterruptWatch::InterruptWatch(EventLoop& loop, std::function<void()> onInterrupt) : loop_(loop) {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    fds_[0] = fds_[1] = -1;
    return;
  }
  loop_.WatchReadable(fds_[0], [this, onInterrupt = std::move(onInterrupt)] {
    char drain[16];
    while (read(fds_[0], drain, sizeof drain) > 0) {
    }
    onInterrupt();
    QCoreApplication::exit(0);
  });
  SetInterruptWakeFd(fds_[1]);
  // A signal that came before the wake descriptor was set wrote no byte, so one is written here
  // for the loop to see it.
  if (InterruptReceived()) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(fds_[1], &byte, 1);
  }
}

InterruptWatch::~InterruptWatch() {
  if (fds_[0] < 0) return;
  SetInterruptWakeFd(-1);
  loop_.UnwatchReadable(fds_[0]);
  close(fds_[0]);
  close(fds_[1]);
}

}  // namespace flash::cli
