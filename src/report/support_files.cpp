/*
 * Gathers the files a support report takes: the settings file and the communication logs, found
 * the same way the programs find them.
 */
#include "report/support_files.h"

#include "logs/log_files.h"
#include "settings/settings_location.h"

namespace flash::report {

SupportFiles SupportFilesFor(const std::string& settingsFile, const std::string& commsLog) {
  SupportFiles files{settingsFile, {commsLog}};
  const std::vector<std::string> earlier = ArchivedLogs(commsLog);  // oldest first
  // ArchivedLogs gives the earlier logs oldest first, so they are appended in reverse after the
  // current log, which puts the latest run first.
  files.logFiles.insert(files.logFiles.end(), earlier.rbegin(), earlier.rend());
  return files;
}

SupportFiles LocateSupportFiles(const std::optional<std::string>& configFile) {
  const FileLocations where = LocateFiles(configFile);
  return SupportFilesFor(where.settingsPath, where.CommsLogPath());
}

}  // namespace flash::report
