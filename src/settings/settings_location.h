#pragma once
// Where a program keeps update.ini and its run logs on this machine:
//
//   --config FILE given          FILE; logs in the state folder
//   update.ini in the current    that one (as the programs always did); logs
//   folder                       beside it, in the current folder
//   otherwise                    $XDG_CONFIG_HOME/flash-updater/update.ini
//                                (~/.config/flash-updater/); logs in
//                                $XDG_STATE_HOME/flash-updater/
//                                (~/.local/state/flash-updater/)
//
// A variable that is unset, empty or not an absolute path counts as unset,
// as the base directory rules say. Nothing is created here: the folders are
// made when a file is first written into them.

#include <optional>
#include <string>

namespace flash {

inline constexpr const char* kSettingsFileName = "update.ini";
inline constexpr const char* kCommsLogFileName = "comms.txt";
inline constexpr const char* kFilesFolderName = "flash-updater";

// What the locations are worked out from: the process's own, or a test's.
struct LocationInputs {
  std::string currentDirectory;
  std::optional<std::string> xdgConfigHome;
  std::optional<std::string> xdgStateHome;
  std::optional<std::string> home;
};

// The current directory and the environment of this process (HOME falls back
// to the password database's home directory).
LocationInputs ProcessLocationInputs();

enum class SettingsSource {
  ConfigOption,   // --config FILE
  CurrentFolder,  // update.ini in the current folder
  UserFolder,     // the user's configuration folder
};

struct FileLocations {
  std::string settingsPath;  // the update.ini in use (it may not exist yet)
  std::string logDirectory;  // where comms.txt and the earlier runs' logs live
  SettingsSource source = SettingsSource::UserFolder;

  std::string CommsLogPath() const { return logDirectory + "/" + kCommsLogFileName; }
};

// configFile: the --config option's value, if given (a relative path is
// taken from the current directory).
FileLocations LocateFiles(const std::optional<std::string>& configFile, const LocationInputs& inputs);
FileLocations LocateFiles(const std::optional<std::string>& configFile = std::nullopt);

}  // namespace flash
