#pragma once
// The one log line the window adds when a run ends: that it succeeded, or
// what happened, at which line of the file when the event says, and what the
// operator can do about it. Made from the run's end event alone; an end it has
// no words for is named and never passed off as a success.

#include <string>

#include "engine/run_events.h"

namespace flash::ui {

// The line, with its line end, for the log.
// radioHeard: the radio answered at all during the run (for a silent radio the
// engine has already listed the link's likely causes in the log).
std::string RunEndAccount(const RunEnded& ended, bool radioHeard);

}  // namespace flash::ui
