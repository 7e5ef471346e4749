#pragma once
// SIGINT, SIGTERM and SIGHUP from the program's first moment: a handler put in
// place before anything else records them, and once a run's event loop exists
// it is woken through a descriptor, so a signal that comes early ends the
// program with status 130 as one that comes mid-run does. A second signal of
// the same kind takes its default action, so a program that cannot finish its
// cleanup can still be stopped.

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

}  // namespace flash::cli
