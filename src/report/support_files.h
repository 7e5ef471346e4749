#pragma once
// Where the files a support report takes live: the settings and the
// communication logs of the last runs.

#include <string>
#include <vector>

namespace flash::report {

struct SupportFiles {
  std::string settingsFile;           // update.ini
  std::vector<std::string> logFiles;  // the communication logs, the latest run first
};

// This installation's files: update.ini and comms.txt in the current folder,
// where the programs read and write them.
SupportFiles LocateSupportFiles();

}  // namespace flash::report
