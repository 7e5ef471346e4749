#pragma once
// Where the files a support report takes live: the settings and the
// communication logs of the last runs.

#include <optional>
#include <string>
#include <vector>

namespace flash::report {

struct SupportFiles {
  std::string settingsFile;           // update.ini
  std::vector<std::string> logFiles;  // the communication logs, the latest run first
};

// The settings file and the run log in use, with the earlier runs' logs kept
// beside the log, the latest first.
SupportFiles SupportFilesFor(const std::string& settingsFile, const std::string& commsLog);

// This installation's files, found as the programs find them (configFile:
// the --config option's value, if given).
SupportFiles LocateSupportFiles(const std::optional<std::string>& configFile = std::nullopt);

}  // namespace flash::report
