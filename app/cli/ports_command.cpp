#include "cli/ports_command.h"

#include <cstdio>

#include "cli/interrupts.h"
#include "cli/run_outcome.h"
#include "settings/settings.h"

namespace flash::cli {
namespace {

std::string Hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
  return text;
}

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
  std::string text = std::to_string(list.size()) + (list.size() == 1 ? " serial port:\n" : " serial ports:\n");
  for (const ports::SerialPortEntry& port : list) {
    text += "\n" + port.path + "\n";
    Line(text, "By-id name:     ", port.byIdPath);
    Line(text, "Description:    ", port.description);
    Line(text, "Manufacturer:   ", port.manufacturer);
    Line(text, "Product:        ", port.product);
    Line(text, "Serial number:  ", port.serialNumber);
    if (port.vendorId && port.productId) Line(text, "USB id:         ", Hex4(*port.vendorId) + ":" + Hex4(*port.productId));
    Line(text, "Access:         ", port.mayOpen ? "you may open it" : "you may not open it: " + port.whyNot);
    if (!port.byIdPath.empty() && port.byIdPath.size() <= kSettingTextLength) {
      Line(text, "Choose it with: ", "--port " + port.byIdPath);
    } else if (!port.byIdPath.empty()) {
      Line(text, "Choose it with: ", "--port " + port.path + " (the by-id name is longer than update.ini keeps)");
    } else {
      Line(text, "Choose it with: ", "--port " + port.path);
    }
  }
  return text;
}

int RunPortsCommand(std::ostream& out) {
  // Nothing to close: a signal ends the listing at once.
  if (ExitAtOnceOnInterrupt()) return ToInt(ExitStatus::Interrupted);
  out << FormatPortList(ports::ListSerialPorts()) << std::flush;
  return ToInt(ExitStatus::Success);
}

}  // namespace flash::cli
