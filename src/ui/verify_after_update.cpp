/*
 * Reads and writes the window's verify option in update.ini through IniFile. Loading maps only a
 * stored value of 1 to Always; any other load result or value gives WhenNotConfirmed. Storing
 * loads the file first, so its other keys are written back with it.
 */
#include "ui/verify_after_update.h"

#include "settings/ini_file.h"
#include "settings/settings.h"
#include "ui/last_file.h"

namespace flash::ui {

VerifyAfterUpdate LoadVerifyAfterUpdate(const std::string& settingsPath) {
  IniFile file;
  if (LoadIniFile(settingsPath, file) != IniLoad::kLoaded) return VerifyAfterUpdate::WhenNotConfirmed;
  const auto value = file.Get(kWindowSection, kVerifyAfterUpdateKey);
  // For example, a stored "1" gives Always, while "0", "2" or a missing key gives
  // WhenNotConfirmed.
  return value && ParseDecimalInteger(*value) == 1 ? VerifyAfterUpdate::Always : VerifyAfterUpdate::WhenNotConfirmed;
}

bool StoreVerifyAfterUpdate(const std::string& settingsPath, bool always) {
  IniFile file;
  // A file that is there but cannot be read would lose what it holds.
  if (LoadIniFile(settingsPath, file) == IniLoad::kUnreadable) return false;
  file.Set(kWindowSection, kVerifyAfterUpdateKey, always ? "1" : "0");
  return StoreIniFile(settingsPath, file);
}

}  // namespace flash::ui
