#pragma once
// How a run of the command-line program ended, and the exit status that tells
// a script about it.

#include <string>

#include "engine/run_events.h"

namespace flash::cli {

enum class ExitStatus : int {
  Success = 0,          // the update or verify succeeded; check: the file is sound
  RunFailed = 1,        // the radio did not take or match the file (dialog 122 or 121)
  CommFailure = 2,      // communication with the radio failed (dialog 113)
  ModelMismatch = 3,    // the file is for another radio model
  FileUnusable = 4,     // the file is missing, unreadable or damaged
  LinkUnavailable = 5,  // the serial port or the UDP socket could not be opened
  NotJudged = 6,        // error checking was off: success cannot be judged (dialog 120)
  NotConfirmed = 7,     // an answer came that no packet owed: success cannot be claimed
  Usage = 64,           // bad command line, or verify with error checking off
  Interrupted = 130,    // stopped by a signal before the run ended
};

inline int ToInt(ExitStatus status) { return static_cast<int>(status); }

// The exit status of a run that ended so; an interrupted run is Stopped.
ExitStatus ExitStatusFor(RunOutcome outcome);

// The verdict in a few words, for the last line the program prints.
// verifying: the run was a verify run rather than an update.
std::string DescribeExitStatus(ExitStatus status, bool verifying);

// The table of exit statuses, as the help and the README list them.
std::string ExitStatusTable();

}  // namespace flash::cli
