#pragma once
// `flash-update-cli identify [FILE]`: the link checked step by step in plain
// words (for a serial port: it exists, you may open it, no other program holds
// it, CTS; over UDP: the address resolves), then the radio asked for its model
// and DSP version, and nothing else sent. Given a file, whether the file is for
// that radio.

#include <ostream>

#include "cli/cli_options.h"
#include "cli/run_outcome.h"

namespace flash::cli {

// On the Qt event loop, which the caller's QCoreApplication provides. Exit
// status 0 when the radio answered (and the file, if given, is for it), 3 when
// the file is for another model, 2 when the radio did not answer, 5 when the
// link cannot be used.
ExitStatus RunIdentifyCommand(const CliOptions& options, std::ostream& out, std::ostream& err);

}  // namespace flash::cli
