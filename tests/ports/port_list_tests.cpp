// The port list over a fake /dev of files and symbolic links, and over a real
// pseudo-terminal; the access reasons as another user sees them.

#include "ports/port_list.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../link/serial/pty_pair.h"
#include "temp_dir.h"

namespace flash::ports {
namespace {

namespace fs = std::filesystem;

// A fake /dev: Dev() is the root, ById() its serial/by-id folder.
class FakeDev : public ::testing::Test {
 protected:
  // Both roots exist before any test body runs; the missing-folders test passes roots of its own
  // under Dev() instead of these.
  FakeDev() { fs::create_directories(dir_.Path() / "serial" / "by-id"); }

  // The temp folder is resolved with canonical so that every expected path built from Dev() has no
  // symbolic link in it, matching the resolved device paths the list reports.
  std::string Dev() const { return fs::canonical(dir_.Path()).string(); }
  std::string ById() const { return Dev() + "/serial/by-id"; }
  PortListRoots Roots() const { return {Dev(), ById()}; }
  // Writes an empty regular file to stand as a device node and sets its mode, 0644 unless given;
  // the chmod result is not checked. The returned path is built from Dev(), not from what Write
  // returned, so it compares equal to the list's paths.
  std::string Device(const std::string& name, mode_t mode = 0644) const {
    const std::string path = dir_.Write(name, "");
    ::chmod(path.c_str(), mode);
    return Dev() + "/" + name;
  }
  // The target is stored exactly as given, so a relative target such as "../../ttyUSB1" is
  // resolved from the link's own folder, serial/by-id, and reaches Dev().
  void Link(const std::string& name, const std::string& target) const {
    fs::create_symlink(target, dir_.Path() / name);
  }
  // A device the enumeration reports without any USB description.
  static SystemPort Enumerated(const std::string& path) {
    SystemPort port;
    port.path = path;
    return port;
  }
  // Keeps only each entry's path, in list order, so a test can compare the ordering in one
  // expectation.
  static std::vector<std::string> Paths(const std::vector<SerialPortEntry>& list) {
    std::vector<std::string> paths;
    for (const auto& entry : list) paths.push_back(entry.path);
    return paths;
  }

  flash::testing::TempDir dir_;
};

TEST_F(FakeDev, ResolvesByIdLinksMergesTheEnumerationAndSortsByWhatAPersonKnows) {
  // Nine nodes exist, but only some become entries: ttyS0, tty0 and console are present yet never
  // listed, since nothing enumerates them and they are not USB names.
  for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS2", "ttyS10", "tty0", "console"}) {
    Device(name);
  }
  Link("serial/by-id/usb-Zeta_Cable_01-if00-port0", "../../ttyUSB1");
  // ttyUSB1 is reached by two by-id names, yet yields one entry whose byIdPath is the Zeta name,
  // which sorts before Zzz.
  Link("serial/by-id/usb-Zzz_Second_Name-if00-port0", "../../ttyUSB1");   // one entry, the first name
  Link("serial/by-id/usb-Alpha_Adapter_02-if00", Dev() + "/ttyACM0");     // absolute link
  Link("serial/by-id/usb-Gone_Adapter_03-if00-port0", "../../ttyUSB7");   // unplugged: dangling
  Link("ttyUSB5", "ttyUSB0");                                             // an alias of ttyUSB0
  Link("ttyUSB8", "serial");                                              // a folder, not a device

  // The enumeration's USB description for ttyUSB0 is carried onto its entry field by field, as the
  // expected entry below spells out.
  SystemPort ftdi{Dev() + "/ttyUSB0", "FTDI", "FT232R USB UART", "A1234567", 0x0403, 0x6001};
  // Given out of number order, ttyS10 before ttyS2, so the result's order cannot come from the
  // input.
  std::vector<SystemPort> system = {Enumerated(Dev() + "/ttyS10"), ftdi, Enumerated(Dev() + "/ttyS2")};
  const std::vector<SerialPortEntry> list = ListSerialPorts(Roots(), system);

  // By-id names first by that name, then USB adapters by number, then the
  // enumerated UARTs only (ttyS0 is a node without a UART behind it), by number.
  EXPECT_EQ(Paths(list), (std::vector<std::string>{Dev() + "/ttyACM0", Dev() + "/ttyUSB1", Dev() + "/ttyUSB0",
                                                   Dev() + "/ttyUSB10", Dev() + "/ttyS2", Dev() + "/ttyS10"}));
  // Six entries in all: the dangling Gone link, the ttyUSB5 alias of ttyUSB0 and the ttyUSB8 link
  // to a folder add none.
  ASSERT_EQ(list.size(), 6U);
  EXPECT_EQ(list[0].byIdPath, ById() + "/usb-Alpha_Adapter_02-if00");
  EXPECT_EQ(list[0].description, "USB serial device (modem class)");
  EXPECT_EQ(list[1].byIdPath, ById() + "/usb-Zeta_Cable_01-if00-port0");
  EXPECT_EQ(list[1].description, "USB serial adapter");

  SerialPortEntry expected;
  expected.path = Dev() + "/ttyUSB0";
  expected.manufacturer = "FTDI";
  expected.product = "FT232R USB UART";
  expected.serialNumber = "A1234567";
  expected.vendorId = 0x0403;
  expected.productId = 0x6001;
  expected.description = "USB serial adapter";
  expected.mayOpen = true;
  EXPECT_EQ(list[2], expected);
  // ttyS2 is named COM3, one above its device number.
  EXPECT_EQ(list[4].description, "built-in serial port (COM3)");
  // Every fake node is a 0644 file owned by the test's user, so all must be openable; whyNot is
  // printed if one is not.
  for (const auto& entry : list) EXPECT_TRUE(entry.mayOpen) << entry.path << ": " << entry.whyNot;

  // The same list whatever order the enumeration reports in.
  std::reverse(system.begin(), system.end());
  // Reversing the enumeration must give an identical list, entries and order alike.
  EXPECT_EQ(ListSerialPorts(Roots(), system), list);
}

// With neither root present, an empty enumeration gives an empty list, and an enumerated path is
// still listed although nothing exists there: mayOpen false, with the system's error text in
// whyNot.
TEST_F(FakeDev, MissingFoldersGiveTheEnumerationAlone) {
  const PortListRoots missing{Dev() + "/none", Dev() + "/none/by-id"};
  EXPECT_TRUE(ListSerialPorts(missing, {}).empty());
  const std::vector<SerialPortEntry> list = ListSerialPorts(missing, {Enumerated(Dev() + "/none/ttyUSB3")});
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].path, Dev() + "/none/ttyUSB3");
  EXPECT_FALSE(list[0].mayOpen);
  EXPECT_NE(list[0].whyNot.find("No such file or directory"), std::string::npos) << list[0].whyNot;
}

// A by-id link may point outside Dev(): the entry's path is the pseudo-terminal's resolved slave
// path, and an openable port carries an empty whyNot.
TEST_F(FakeDev, AByIdLinkToARealPseudoTerminalThatThisUserMayOpen) {
  flash::testing::PtyPair pty;
  Link("serial/by-id/usb-Radio_Cable_0001-if00-port0", pty.SlavePath());
  const std::vector<SerialPortEntry> list = ListSerialPorts(Roots(), {});
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].path, fs::canonical(pty.SlavePath()).string());
  EXPECT_EQ(list[0].byIdPath, ById() + "/usb-Radio_Cable_0001-if00-port0");
  EXPECT_EQ(list[0].description, "pseudo-terminal");
  EXPECT_TRUE(list[0].mayOpen) << list[0].whyNot;
  EXPECT_EQ(list[0].whyNot, "");
}

// The list as an unprivileged user (nobody) sees it, in a child process:
// each entry as "path<TAB>0|1<TAB>reason".
std::map<std::string, std::pair<bool, std::string>> ListAsNobody(const PortListRoots& roots) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // Supplementary groups are dropped and setgid runs before setuid, because once the uid is no
    // longer root the process may no longer change its gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string text;
    for (const auto& entry : ListSerialPorts(roots, {})) {
      text += entry.path + "\t" + (entry.mayOpen ? "1" : "0") + "\t" + entry.whyNot + "\n";
    }
    const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waitpid, so a child whose text exceeds the pipe's buffer is never
  // left blocked in write while the parent waits.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::map<std::string, std::pair<bool, std::string>> seen;
  std::istringstream lines(text);
  // Each record is split at the first two tabs and then at the newline; a repeated path overwrites
  // the earlier record.
  for (std::string path, mayOpen, reason; std::getline(lines, path, '\t') && std::getline(lines, mayOpen, '\t') &&
                                           std::getline(lines, reason);) {
    seen[path] = {mayOpen == "1", reason};
  }
  return seen;
}

// Returns the first gid from 54321 upward that has no group entry, so the reason must name the
// group by number.
gid_t UnnamedGroup() {
  gid_t gid = 54321;
  while (::getgrgid(gid) != nullptr) ++gid;
  return gid;
}

// Skipped unless root, since only root can chown the fake devices. The three folders are opened to
// 0755 so the unprivileged child can reach the nodes.
TEST_F(FakeDev, SaysWhyAnotherUserMayNotOpenADeviceAndNamesTheGroupToJoin) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the fake devices to other users and groups";
  const group* dialout = ::getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  const gid_t dialoutGid = dialout->gr_gid;
  const gid_t unnamed = UnnamedGroup();
  ::chmod(dir_.Path().c_str(), 0755);
  ::chmod((dir_.Path() / "serial").c_str(), 0755);
  ::chmod((dir_.Path() / "serial" / "by-id").c_str(), 0755);

  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool mayOpen;
    std::string reason;  // the whole reason
  } cases[] = {
      {"ttyUSB0", 0660, 0, dialoutGid, false,
       "it belongs to the group dialout, which your user is not in (mode 0660, owner root, group dialout). "
       "Join the group with: sudo usermod -aG dialout $USER, then log in again."},
      {"ttyUSB1", 0666, 0, 0, true, ""},
      {"ttyUSB2", 0000, 0, 0, false,
       "only root may open it (mode 0000, owner root, group root). "
       "An administrator can give it to the group dialout with a udev rule."},
      {"ttyUSB3", 0660, 0, unnamed, false,
       "it belongs to the group " + std::to_string(unnamed) + ", which your user is not in (mode 0660, owner root, "
       "group " + std::to_string(unnamed) + "). Join the group with: sudo usermod -aG " + std::to_string(unnamed) +
       " $USER, then log in again."},
      {"ttyUSB4", 0660, 0, 0, false,
       "only root may open it (mode 0660, owner root, group root). "
       "An administrator can give it to the group dialout with a udev rule."},
      {"ttyACM0", 0600, 65534, 0, true, ""},
      {"ttyACM1", 0620, 0, dialoutGid, false,  // the group may write but not read
       "only root may open it (mode 0620, owner root, group dialout). "
       "An administrator can give it to the group dialout with a udev rule."},
  };
  // Each case's node is made, given its owner and group, then given its mode again after the
  // ownership change, so it ends with exactly c.mode.
  for (const auto& c : cases) {
    const std::string path = Device(c.name, c.mode);
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0) << c.name;
    ::chmod(path.c_str(), c.mode);
  }
  // ttyUSB0 is now reached both in Dev() and through a by-id name, yet the size check below still
  // expects seven entries, one per case.
  Link("serial/by-id/usb-Locked_Adapter-if00-port0", "../../ttyUSB0");

  const auto seen = ListAsNobody(Roots());
  ASSERT_EQ(seen.size(), std::size(cases));
  for (const auto& c : cases) {
    // Worked cases: ttyACM0 is 0600 but owned by the child's own uid, so it opens. ttyACM1 gives
    // its group write without read, so no group join helps and the "only root" reason follows.
    // ttyUSB4's group is root, so that reason also replaces a hint to join.
    const auto found = seen.find(Dev() + "/" + c.name);
    ASSERT_NE(found, seen.end()) << c.name;
    EXPECT_EQ(found->second.first, c.mayOpen) << c.name;
    EXPECT_EQ(found->second.second, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace flash::ports
