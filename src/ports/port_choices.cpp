/*
 * Turns the serial port list into the Setup dialog's rows in three passes. The first gives each
 * COM name from COM1 to kComPortChoices, with the device ResolveSerialDeviceName gives it. The
 * second gives each listed port under its device path, and the third gives each listed port that
 * has a by-id link under that link. One device can therefore appear up to three times, and only
 * the COM rows carry a comNumber. A COM row takes adapter words and an access tip from the list
 * entry whose path matches exactly; otherwise deviceExists decides whether it is marked absent.
 */
#include "ports/port_choices.h"

#include <sys/stat.h>

#include <algorithm>

#include "link/os/serial_device.h"

namespace flash::ports {
namespace {

// "FT232R USB UART (FTDI)": what the adapter says of itself, or the kind of port.
std::string AdapterWords(const SerialPortEntry& port) {
  // Falls back from product with manufacturer, to either one alone, to the description of the
  // device kind.
  if (!port.product.empty() && !port.manufacturer.empty()) return port.product + " (" + port.manufacturer + ")";
  if (!port.product.empty()) return port.product;
  if (!port.manufacturer.empty()) return port.manufacturer;
  return port.description;
}

std::string AccessTip(const SerialPortEntry& port) {
  return port.mayOpen ? std::string() : "You may not open it: " + port.whyNot;
}

constexpr const char* kNoAccess = " (you may not open it)";

bool DeviceNodeExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<PortChoice> PortChoices(const std::vector<SerialPortEntry>& ports,
                                    const std::function<bool(const std::string&)>& deviceExists) {
  std::vector<PortChoice> choices;
  for (int number = 1; number <= kComPortChoices; ++number) {
    PortChoice choice;
    choice.name = "COM" + std::to_string(number);
    choice.comNumber = number;
    const std::string device = ResolveSerialDeviceName(choice.name);
    choice.detail = device;
    const auto listed =
        std::find_if(ports.begin(), ports.end(), [&device](const SerialPortEntry& port) { return port.path == device; });
    if (listed != ports.end()) {
      choice.detail += ", " + AdapterWords(*listed);
      choice.tip = AccessTip(*listed);
    } else if (!deviceExists(device)) {
      choice.detail += " (absent)";
    }
    choices.push_back(std::move(choice));
  }
  for (const SerialPortEntry& port : ports) {
    PortChoice choice;
    choice.name = port.path;
    choice.detail = AdapterWords(port);
    if (!port.byIdPath.empty()) choice.detail += ", " + port.byIdPath;
    if (!port.mayOpen) choice.detail += kNoAccess;
    choice.tip = AccessTip(port);
    choices.push_back(std::move(choice));
  }
  for (const SerialPortEntry& port : ports) {
    if (port.byIdPath.empty()) continue;
    PortChoice choice;
    choice.name = port.byIdPath;
    choice.detail = port.path + ", " + AdapterWords(port);
    if (!port.mayOpen) choice.detail += kNoAccess;
    choice.tip = AccessTip(port);
    choices.push_back(std::move(choice));
  }
  return choices;
}

std::vector<PortChoice> PortChoices(const std::vector<SerialPortEntry>& ports) {
  return PortChoices(ports, DeviceNodeExists);
}

}  // namespace flash::ports
