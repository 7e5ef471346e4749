#pragma once
// flash-update-cli report [FILE]: the report for support, as one .tar.gz.

#include <ostream>
#include <optional>
#include <string>

namespace flash::cli {

// Writes the report to file (empty: a name with the date and time, in the
// current folder) and tells out what it holds, or err why it could not be
// written; the exit status (0; 4 when it could not be written; 130 when a
// signal came first).
int RunReportCommand(const std::string& file, const std::optional<std::string>& config, std::ostream& out,
                     std::ostream& err);

}  // namespace flash::cli
