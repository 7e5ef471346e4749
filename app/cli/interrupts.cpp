#include "cli/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t received = 0;
volatile sig_atomic_t wakeFd = -1;
volatile sig_atomic_t exitAtOnce = 0;

void OnSignal(int) {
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

}  // namespace flash::cli
