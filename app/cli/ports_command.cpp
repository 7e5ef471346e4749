/*
 * Gets the serial port list, either from the system or from a folder named by an environment
 * variable, and prints it as text blocks or as one JSON object. RunPortsCommand makes a signal end
 * the program at once, since the listing has nothing to close.
 */
#include "cli/ports_command.h"

#include <cstdio>
#include <cstdlib>

#include "cli/interrupts.h"
#include "cli/json_reports.h"
#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

// An empty value means it is not known, so no line is written for it.
void Line(std::string& text, const char* label, const std::string& value) {
  if (!value.empty()) text += std::string("  ") + label + value + "\n";
}

}  // namespace

std::string FormatPortList(const std::vector<ports::SerialPortEntry>& list) {
  if (list.empty()) {
    return "No serial ports found.\n"
           "A USB serial adapter shows here once it is plugged in (as /dev/ttyUSB0 or\n"
           "/dev/ttyACM0, with a stable name under /dev/serial/by-id). Opening a serial\n"
           "port needs membership of the group that owns it, usually dialout:\n"
           "sudo usermod -aG dialout $USER, then log in again.\n";
  }
  // One port gives "1 serial port:", any other count the plural.
  std::string text = std::to_string(list.size()) + (list.size() == 1 ? " serial port:\n" : " serial ports:\n");
  for (const ports::SerialPortEntry& port : list) {
    text += "\n" + port.path + "\n";
    Line(text, "By-id name:     ", port.byIdPath);
    Line(text, "Description:    ", port.description);
    Line(text, "Manufacturer:   ", port.manufacturer);
    Line(text, "Product:        ", port.product);
    Line(text, "Serial number:  ", port.serialNumber);
    if (!port.UsbId().empty()) Line(text, "USB id:         ", port.UsbId());
    Line(text, "Access:         ", port.mayOpen ? "you may open it" : "you may not open it: " + port.whyNot);
    Line(text, "Choose it with: ", "--port " + (port.byIdPath.empty() ? port.path : port.byIdPath));
  }
  return text;
}

std::vector<ports::SerialPortEntry> PortsToList() {
  const char* folder = std::getenv(kDevFolderVariable);
  // An unset or empty variable means the system's own enumeration.
  if (folder == nullptr || *folder == '\0') return ports::ListSerialPorts();
  const std::string dev = folder;
  // With the variable set to /tmp/dev, the by-id names are read from /tmp/dev/serial/by-id.
  return ports::ListSerialPorts(ports::PortListRoots{dev, dev + "/serial/by-id"}, {});
}

int RunPortsCommand(std::ostream& out, bool json) {
  // Nothing to close: a signal ends the listing at once.
  if (ExitAtOnceOnInterrupt()) return ToInt(ExitStatus::Interrupted);
  const std::vector<ports::SerialPortEntry> list = PortsToList();
  // The output is flushed here because the command's status is returned straight after.
  out << (json ? PortListJson(list) + "\n" : FormatPortList(list)) << std::flush;
  return ToInt(ExitStatus::Success);
}

}  // namespace flash::cli
