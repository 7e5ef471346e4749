#pragma once
// flash-update-cli ports: the serial ports this user can choose, shown the
// way a person recognises them.

#include <ostream>
#include <string>
#include <vector>

#include "ports/port_list.h"

namespace flash::cli {

// One block per port: its path, by-id name, kind, USB maker, product, serial
// number and ids where known, whether this user may open it (or why not), and
// the --port value that names it. An empty list says so and hints at USB
// adapters and the dialout group.
std::string FormatPortList(const std::vector<ports::SerialPortEntry>& list);

// Prints this machine's list to out; the exit status (0, or 130 when a signal came first).
int RunPortsCommand(std::ostream& out);

}  // namespace flash::cli
