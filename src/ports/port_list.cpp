// The file system's part of the port list: by-id links, the USB adapters under
// /dev, the access check, the words and the order. The enumeration's part is
// in system_ports.cpp.

#include "ports/port_list.h"

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <tuple>

namespace flash::ports {

std::string SerialPortEntry::UsbId() const {
  // Empty unless both ids are known; 0x1234 and 0x00ab give "1234:00ab", nine characters plus the
  // terminator.
  if (!vendorId || !productId) return {};
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(*vendorId), static_cast<unsigned>(*productId));
  return text;
}
namespace {

namespace fs = std::filesystem;

// Device kinds in list order. ttyUSB and ttyACM nodes exist only while their
// adapter is plugged in, so the /dev scan looks for them.
enum class Kind { Usb, Acm, Builtin, Other };

Kind KindOf(std::string_view name) {
  if (name.starts_with("ttyUSB")) return Kind::Usb;
  if (name.starts_with("ttyACM")) return Kind::Acm;
  if (name.starts_with("ttyS")) return Kind::Builtin;
  return Kind::Other;
}

// The name's trailing number (ttyUSB12: 12), -1 when it has none.
long TrailingNumber(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])) != 0) --start;
  // A run of more than nine digits is refused, so the sum below stays within a long; a name with
  // no digits gives -1, which sorts before any numbered name.
  if (start == name.size() || name.size() - start > 9) return -1;
  long number = 0;
  for (const char c : name.substr(start)) number = number * 10 + (c - '0');
  return number;
}

// The device a name leads to, every link followed; empty when there is none
// (a dangling link) or it is a directory.
std::string DeviceBehind(const fs::path& path) {
  std::error_code error;
  // canonical fails on a dangling link or a missing node, and the error code keeps it from
  // throwing.
  const fs::path device = fs::canonical(path, error);
  if (error || fs::is_directory(device, error)) return {};
  return device.string();
}

std::string DescriptionOf(const std::string& path) {
  const fs::path device(path);
  const std::string name = device.filename().string();
  switch (KindOf(name)) {
    case Kind::Usb:
      return "USB serial adapter";
    case Kind::Acm:
      return "USB serial device (modem class)";
    case Kind::Builtin: {
      const long number = TrailingNumber(name);
      // ttyS numbers start at 0 and COM numbers at 1, so ttyS0 is described as COM1.
      return number < 0 ? "built-in serial port" : "built-in serial port (COM" + std::to_string(number + 1) + ")";
    }
    case Kind::Other:
      break;
  }
  if (device.parent_path().filename() == "pts") return "pseudo-terminal";
  if (name.starts_with("rfcomm")) return "Bluetooth serial port";
  return "serial device";
}

std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  // The buffer has a fixed size: when the entry does not fit, or no group has this id, the number
  // itself is shown.
  std::vector<char> buffer(4096);
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string OctalMode(mode_t mode) {
  std::string digits;
  // Prints four octal digits, from shift 9 down to 0, so a mode of 0660 prints as "0660" and
  // set-id or sticky bits show in the first digit.
  for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + ((mode >> shift) & 07));
  return digits;
}

}  // namespace

PortAccess CheckPortAccess(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0) return {true, {}};
  // errno is saved before stat can overwrite it; the errno from stat is reported only when stat
  // itself fails.
  const int refused = errno;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {false, std::string("it cannot be examined: ") + std::strerror(errno) + "."};
  }
  if (refused != EACCES) return {false, std::string("the system refuses: ") + std::strerror(refused) + "."};

  const std::string group = GroupName(info.st_gid);
  const std::string owner = UserName(info.st_uid);
  const std::string mode = "mode " + OctalMode(info.st_mode & 07777) + ", owner " + owner + ", group " + group;
  const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  const bool ownerMayUse = (info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
  // When the group may read and write and is not root's group, the text advises joining it.
  // Otherwise it names who alone may open the device: the owner when the owner may read and write
  // and is not root, else root.
  if (groupMayUse && info.st_gid != 0) {
    return {false, "it belongs to the group " + group + ", which your user is not in (" + mode +
                       "). Join the group with: sudo usermod -aG " + group + " $USER, then log in again."};
  }
  const std::string who = ownerMayUse && info.st_uid != 0 ? "its owner " + owner : std::string("root");
  return {false, "only " + who + " may open it (" + mode +
                     "). An administrator can give it to the group dialout with a udev rule."};
}

std::vector<SerialPortEntry> ListSerialPorts(const PortListRoots& roots, const std::vector<SystemPort>& system) {
  // Entries are keyed by canonical device path, so a system port, a /dev node and a by-id link
  // that lead to one device merge into one entry, and the map yields each device once.
  std::map<std::string, SerialPortEntry> devices;  // by device path
  const auto entryFor = [&devices](const std::string& device) -> SerialPortEntry& {
    SerialPortEntry& entry = devices[device];
    entry.path = device;
    return entry;
  };

  for (const SystemPort& port : system) {
    if (port.path.empty()) continue;
    const std::string device = DeviceBehind(port.path);
    // A system port whose path cannot be resolved is kept under its own path rather than dropped.
    SerialPortEntry& entry = entryFor(device.empty() ? port.path : device);
    entry.manufacturer = port.manufacturer;
    entry.product = port.product;
    entry.serialNumber = port.serialNumber;
    entry.vendorId = port.vendorId;
    entry.productId = port.productId;
  }

  std::error_code error;
  // An unreadable directory ends the loop with no entries. Only ttyUSB and ttyACM nodes are taken,
  // and a node found here adds an empty entry when no system port described it.
  for (fs::directory_iterator it(roots.devDir, error), end; !error && it != end; it.increment(error)) {
    const Kind kind = KindOf(it->path().filename().string());
    if (kind != Kind::Usb && kind != Kind::Acm) continue;
    if (const std::string device = DeviceBehind(it->path()); !device.empty()) entryFor(device);
  }

  // Of several links to one device, the first by name.
  error.clear();
  for (fs::directory_iterator it(roots.byIdDir, error), end; !error && it != end; it.increment(error)) {
    const std::string device = DeviceBehind(it->path());
    if (device.empty()) continue;
    // The link path is built from byIdDir and the entry name without resolving it, so the stable
    // name is what is kept; the smallest by string comparison wins.
    const std::string link = (fs::path(roots.byIdDir) / it->path().filename()).string();
    SerialPortEntry& entry = entryFor(device);
    if (entry.byIdPath.empty() || link < entry.byIdPath) entry.byIdPath = link;
  }

  std::vector<SerialPortEntry> list;
  list.reserve(devices.size());
  for (auto& [device, entry] : devices) {
    entry.description = DescriptionOf(device);
    PortAccess access = CheckPortAccess(device);
    entry.mayOpen = access.mayOpen;
    entry.whyNot = std::move(access.whyNot);
    list.push_back(std::move(entry));
  }

  // Ports with a by-id name first, by that name; then by kind and number.
  const auto key = [](const SerialPortEntry& entry) {
    const std::string name = fs::path(entry.path).filename().string();
    // false sorts before true, so entries with a by-id link come first, in link order. The rest go
    // by kind order (USB, ACM, built-in, other), then by number, so ttyUSB2 comes before ttyUSB10,
    // and the path breaks ties.
    return std::make_tuple(entry.byIdPath.empty(), entry.byIdPath, static_cast<int>(KindOf(name)),
                           TrailingNumber(name), entry.path);
  };
  std::sort(list.begin(), list.end(), [&key](const auto& a, const auto& b) { return key(a) < key(b); });
  return list;
}

std::vector<SerialPortEntry> ListSerialPorts() { return ListSerialPorts(PortListRoots{}, SystemSerialPorts()); }

}  // namespace flash::ports
