#include "report/support_files.h"

#include <filesystem>

#include "settings/settings.h"

namespace flash::report {

SupportFiles LocateSupportFiles() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return {SettingsPath(), {(folder / "comms.txt").string()}};
}

}  // namespace flash::report
