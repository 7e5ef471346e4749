// Where update.ini and the logs live, and the links in a shared folder that
// the settings never follow.

#include "settings/settings_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "settings/settings.h"
#include "temp_dir.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

struct LocationCase {
  const char* name;
  std::optional<std::string> config;       // --config
  bool iniHere;                            // update.ini in the current folder
  std::optional<std::string> configHome;   // XDG_CONFIG_HOME
  std::optional<std::string> stateHome;    // XDG_STATE_HOME
  std::optional<std::string> home;         // HOME
  std::string settings;                    // expected; "HERE" stands for the current folder
  std::string logs;
  SettingsSource source;
};

const LocationCase kLocationCases[] = {
    {"UserFolders", {}, false, "/x/config", "/x/state", "/home/op", "/x/config/flash-updater/update.ini",
     "/x/state/flash-updater", SettingsSource::UserFolder},
    {"DefaultsUnderHome", {}, false, {}, {}, "/home/op", "/home/op/.config/flash-updater/update.ini",
     "/home/op/.local/state/flash-updater", SettingsSource::UserFolder},
    // Empty or relative variables count as unset.
    {"RelativeAndEmptyIgnored", {}, false, "config", "", "/home/op", "/home/op/.config/flash-updater/update.ini",
     "/home/op/.local/state/flash-updater", SettingsSource::UserFolder},
    {"CurrentFolderWins", {}, true, "/x/config", "/x/state", "/home/op", "HERE/update.ini", "HERE",
     SettingsSource::CurrentFolder},
    {"ConfigOptionWinsAndLogsGoToState", "/etc/radio.ini", true, "/x/config", "/x/state", "/home/op",
     "/etc/radio.ini", "/x/state/flash-updater", SettingsSource::ConfigOption},
    {"RelativeConfigOption", "sub/radio.ini", false, {}, {}, "/home/op", "HERE/sub/radio.ini",
     "/home/op/.local/state/flash-updater", SettingsSource::ConfigOption},
    {"NoHomeAtAll", {}, false, {}, {}, {}, "HERE/flash-updater/update.ini", "HERE/flash-updater",
     SettingsSource::UserFolder},
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class SettingsLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocation, FollowsTheCurrentFolderTheOptionAndTheBaseDirectories) {
  const LocationCase& c = GetParam();
  testing::TempDir dir;
  const std::string here = dir.Path().string();
  if (c.iniHere) dir.Write("update.ini", "");
  const FileLocations found = LocateFiles(c.config, LocationInputs{here, c.configHome, c.stateHome, c.home});
  const auto expand = [&here](std::string path) {
    if (path.rfind("HERE", 0) == 0) path.replace(0, 4, here);
    return path;
  };
  EXPECT_EQ(found.settingsPath, expand(c.settings));
  EXPECT_EQ(found.logDirectory, expand(c.logs));
  EXPECT_EQ(found.CommsLogPath(), expand(c.logs) + "/comms.txt");
  EXPECT_EQ(found.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsLocation, ::testing::ValuesIn(kLocationCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A link planted in a shared folder by another user: its target (a file of the
// operator's) is neither read into the settings nor copied beside it by a save.
TEST(SettingsLinks, AnotherUsersLinkIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a link as another user";
  testing::TempDir dir;
  const std::string secret = dir.Write("secret.ini", "[SERIAL INTERFACE]\nCOMPORT=/dev/secret\nKEY=private\n");
  const fs::path planted = dir.Path() / "update.ini";
  fs::create_symlink(secret, planted);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);

  CommSettings settings;
  int ignoreErrors = -1;
  LoadSettings(planted.string(), settings, ignoreErrors);
  EXPECT_EQ(settings.ComPort, kDefaultComPort);
  SaveSettings(planted.string(), settings, 0);
  EXPECT_TRUE(fs::is_symlink(planted));  // the save was refused, nothing copied
  EXPECT_EQ(testing::ReadFileBytes(secret), "[SERIAL INTERFACE]\nCOMPORT=/dev/secret\nKEY=private\n");

  // The operator's own link is read as before.
  ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
  LoadSettings(planted.string(), settings, ignoreErrors);
  EXPECT_EQ(settings.ComPort, "/dev/secret");
}

// A second name of update.ini (a hard link) keeps the old contents: the save
// is a new file renamed into place, never a write into the old one.
TEST(SettingsLinks, ASaveLeavesAHardLinksOtherNameAlone) {
  testing::TempDir dir;
  const std::string other = dir.Write("other.txt", "[OTHER]\nX=1\n");
  const fs::path ini = dir.Path() / "update.ini";
  fs::create_hard_link(other, ini);
  SaveSettings(ini.string(), CommSettings{}, 0);
  EXPECT_EQ(testing::ReadFileBytes(other), "[OTHER]\nX=1\n");
  EXPECT_EQ(fs::hard_link_count(ini), 1U);
  EXPECT_NE(testing::ReadFileBytes(ini.string()).find("STOP ON ERRORS=0"), std::string::npos);
}

}  // namespace
}  // namespace flash
