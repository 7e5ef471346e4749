#pragma once
// The command-line program tells problems with update.ini (a file that cannot
// be read, a value out of range, a save that failed) on its error stream, one
// line each, whatever carries the log: a damaged file must not pass unseen
// among the run's output, or when standard output is a pipe.

#include <ostream>
#include <string>

#include "cli/cli_options.h"
#include "session/radio_session.h"

namespace flash::cli {

inline SettingsProblemReport SettingsProblemsTo(std::ostream& err) {
  return [&err](const std::string& problem) {
    err << kProgramName << ": " << problem << "\n";
    err.flush();
  };
}

}  // namespace flash::cli
