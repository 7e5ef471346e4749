#pragma once
// The progress of a run as the console shows it: the run's progress events
// become a bar redrawn in place on a terminal, or a few plain lines when the
// output goes to a file or a pipe. The figures and their texts are shared with
// the window (session/progress_meter.h).

#include <optional>
#include <string>

#include "session/progress_meter.h"

namespace flash::cli {

using flash::FormatDuration;
using flash::FormatProgressText;
using flash::LineProgress;
using flash::PercentDone;
using flash::ProgressMeter;

// The terminal form: a bar of fixed width in front of the progress text.
std::string FormatProgressBar(const LineProgress& progress, std::optional<double> linesPerSecond);

}  // namespace flash::cli
