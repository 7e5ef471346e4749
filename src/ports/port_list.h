#pragma once
// The serial ports an operator can choose, with what a person recognises each
// one by: its device path, its stable name under /dev/serial/by-id, the USB
// maker, product and serial number, and whether this user may open it (and if
// not, why, in words).
//
// The window's Setup dialog and `flash-update-cli ports` both show this list:
//
//   for (const flash::ports::SerialPortEntry& port : flash::ports::ListSerialPorts()) {
//     // port.path is what the port name setting takes (or port.byIdPath,
//     // where it fits in update.ini's 39 characters); the rest is for the eye.
//   }
//
// How the list is made: the system's enumeration (Qt Serial Port) finds the
// serial devices and their USB descriptions; the file system adds what it
// cannot give: the by-id links, resolved to their devices, the USB adapters
// under /dev that the enumeration missed, and the access check.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flash::ports {

struct SerialPortEntry {
  std::string path;          // the device, all symbolic links resolved: /dev/ttyUSB0
  std::string byIdPath;      // its stable name, /dev/serial/by-id/usb-...; empty when it has none
  std::string manufacturer;  // USB manufacturer, where the device tells
  std::string product;       // USB product name, where the device tells
  std::string serialNumber;  // USB serial number, where the device tells
  std::optional<std::uint16_t> vendorId;   // USB vendor and product ids
  std::optional<std::uint16_t> productId;
  std::string description;   // the kind of port in words: "USB serial adapter", "built-in serial port COM1"
  bool mayOpen = false;      // this user may read and write the device
  std::string whyNot;        // when !mayOpen: the reason and the remedy, in words

  bool operator==(const SerialPortEntry&) const = default;

  // "vvvv:pppp" in lower-case hexadecimal; empty when either id is not known.
  std::string UsbId() const;
};

// What the system's enumeration knows of one serial device.
struct SystemPort {
  std::string path;  // /dev/ttyUSB0
  std::string manufacturer;
  std::string product;
  std::string serialNumber;
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

// Where the list looks in the file system; tests point it at a tree of their own.
struct PortListRoots {
  std::string devDir = "/dev";                   // scanned for ttyUSB* and ttyACM*
  std::string byIdDir = "/dev/serial/by-id";     // symbolic links to the devices
};

// Whether this process may open a device for reading and writing, and if not why.
struct PortAccess {
  bool mayOpen = false;
  std::string whyNot;
};

// Judged by access() with this process's real user and groups (so access
// control lists count too); the reason names the device's mode, owner and
// group, and for a group an operator can join, how to join it.
PortAccess CheckPortAccess(const std::string& path);

// The serial devices the system's enumeration (Qt Serial Port) reports.
std::vector<SystemPort> SystemSerialPorts();

// The list from the given enumeration and file system roots, one entry per
// device: ports with a by-id name first (by that name, which stays the same
// whichever socket the adapter is in), then ttyUSB and ttyACM, then ttyS, then
// the rest, each kind by number. Dangling by-id links are left out. ttyS
// nodes exist for every UART the kernel might have, so they come from the
// enumeration only, which checks that a UART is there.
std::vector<SerialPortEntry> ListSerialPorts(const PortListRoots& roots, const std::vector<SystemPort>& system);

// This machine's list: ListSerialPorts({}, SystemSerialPorts()). The Setup
// dialog and the `ports` command call this.
std::vector<SerialPortEntry> ListSerialPorts();

}  // namespace flash::ports
