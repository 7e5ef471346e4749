#pragma once
// The rows of the Setup dialog's port list, in order: COM1 to COM15 (COMn
// opens /dev/ttyS(n-1)), then every serial device of the port list by its
// path, then the stable names under /dev/serial/by-id. Every name is offered
// whole, however long: the settings keep it as it is.

#include <functional>
#include <string>
#include <vector>

#include "ports/port_list.h"

namespace flash::ports {

inline constexpr int kComPortChoices = 15;

struct PortChoice {
  std::string name;    // what the port setting takes
  std::string detail;  // what the port is, in words
  std::string tip;     // why this user may not open it, when that is so
  int comNumber = 0;   // n for COMn, 0 for a device's own name
};

// deviceExists: whether a device node is there (tests give their own).
std::vector<PortChoice> PortChoices(const std::vector<SerialPortEntry>& ports,
                                    const std::function<bool(const std::string&)>& deviceExists);
std::vector<PortChoice> PortChoices(const std::vector<SerialPortEntry>& ports);

}  // namespace flash::ports
