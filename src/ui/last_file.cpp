#include "ui/last_file.h"

#include "settings/ini_file.h"

namespace flash::ui {

std::string LoadLastFile(const std::string& settingsPath) {
  IniFile file;
  if (LoadIniFile(settingsPath, file) != IniLoad::kLoaded) return {};
  return file.Get(kWindowSection, kLastFileKey).value_or(std::string());
}

bool StoreLastFile(const std::string& settingsPath, const std::string& path) {
  if (path.empty() || path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  IniFile file;
  // A file that is there but cannot be read would lose what it holds.
  if (LoadIniFile(settingsPath, file) == IniLoad::kUnreadable) return false;
  file.Set(kWindowSection, kLastFileKey, "\"" + path + "\"");
  return StoreIniFile(settingsPath, file);
}

}  // namespace flash::ui
