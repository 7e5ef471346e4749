#pragma once
// What a supporter asks first: which version of the program, on which system
// and Qt, and which serial ports the machine has.

#include <string>
#include <vector>

#include "ports/port_list.h"

namespace flash::report {

struct SystemFacts {
  std::string programVersion;   // "0.1.0"
  std::string operatingSystem;  // "Debian GNU/Linux 12 (bookworm); linux 6.1.0-18-amd64; x86_64"
  std::string qtVersion;        // "6.4.2 (built with 6.4.2)"
  std::string serialPorts;      // FormatPortsForReport of this machine's list
};

// This machine's facts, its serial ports listed now.
SystemFacts GatherSystemFacts();

// Every field of every port, one block each, empty fields shown as "-", so a
// supporter sees what the system did not tell as well as what it did.
std::string FormatPortsForReport(const std::vector<ports::SerialPortEntry>& list);

}  // namespace flash::report
