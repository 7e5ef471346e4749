/*
 * Chooses where the settings file and the log directory live. ProcessLocationInputs gathers the
 * current directory, the XDG_CONFIG_HOME, XDG_STATE_HOME and HOME variables, and the password
 * database's home when HOME is not absolute; LocateFiles then decides from those inputs alone. A
 * given config file path wins, then kSettingsFileName in the current directory if anything exists
 * under that name, and otherwise that file inside kFilesFolderName under the XDG config base. Logs
 * go to the current directory in the second case and to kFilesFolderName under the XDG state base
 * otherwise.
 */
#include "settings/settings_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace flash {
namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A base directory variable counts only when it holds an absolute path.
std::optional<std::string> Absolute(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::string Join(std::string directory, const std::string& name) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + name;
}

// $variable, else $HOME/fallback, else the current directory (no home at all).
std::string BaseDirectory(const std::optional<std::string>& variable, const LocationInputs& inputs,
                          const char* fallback) {
  // With XDG_CONFIG_HOME unset or relative and HOME=/home/op, the config base is
  // "/home/op/.config".
  if (const auto set = Absolute(variable)) return *set;
  if (const auto home = Absolute(inputs.home)) return Join(*home, fallback);
  return inputs.currentDirectory;
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat, so a symbolic link counts as present even when it leads nowhere.
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

LocationInputs ProcessLocationInputs() {
  LocationInputs inputs;
  std::unique_ptr<char, decltype(&std::free)> directory(::getcwd(nullptr, 0), &std::free);
  // A failed getcwd leaves ".", so later joins still give paths relative to wherever the process
  // runs.
  inputs.currentDirectory = directory ? directory.get() : ".";
  inputs.xdgConfigHome = Variable("XDG_CONFIG_HOME");
  inputs.xdgStateHome = Variable("XDG_STATE_HOME");
  inputs.home = Variable("HOME");
  // When HOME is unset or relative, the password entry of the real user id supplies the home; if
  // that lookup fails or the 4096-byte buffer is too small, inputs.home keeps the variable's value
  // and Absolute rejects it later.
  if (!Absolute(inputs.home)) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      inputs.home = std::string(found->pw_dir);
    }
  }
  return inputs;
}

FileLocations LocateFiles(const std::optional<std::string>& configFile, const LocationInputs& inputs) {
  FileLocations locations;
  const std::string stateFolder =
      Join(BaseDirectory(inputs.xdgStateHome, inputs, ".local/state"), kFilesFolderName);
  if (configFile) {
    locations.source = SettingsSource::ConfigOption;
    locations.settingsPath =
        !configFile->empty() && configFile->front() == '/' ? *configFile : Join(inputs.currentDirectory, *configFile);
    locations.logDirectory = stateFolder;
    return locations;
  }
  const std::string here = Join(inputs.currentDirectory, kSettingsFileName);
  if (Exists(here)) {
    locations.source = SettingsSource::CurrentFolder;
    locations.settingsPath = here;
    locations.logDirectory = inputs.currentDirectory;
    return locations;
  }
  locations.source = SettingsSource::UserFolder;
  locations.settingsPath =
      Join(Join(BaseDirectory(inputs.xdgConfigHome, inputs, ".config"), kFilesFolderName), kSettingsFileName);
  locations.logDirectory = stateFolder;
  return locations;
}

FileLocations LocateFiles(const std::optional<std::string>& configFile) {
  return LocateFiles(configFile, ProcessLocationInputs());
}

}  // namespace flash
