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
// the --port value that names it (the by-id name where there is one, as it
// stays the same whichever USB socket the adapter is in). An empty list says
// so and hints at USB adapters and the dialout group.
std::string FormatPortList(const std::vector<ports::SerialPortEntry>& list);

// The environment variable that names a folder standing in for /dev (its
// serial/by-id folder inside): the list is then made from it alone, without
// the system's enumeration. For tests and demonstrations.
inline constexpr const char* kDevFolderVariable = "FLASH_UPDATER_DEV_DIR";

// This machine's list (or that of the folder kDevFolderVariable names).
std::vector<ports::SerialPortEntry> PortsToList();

// Prints the list to out, as text or as one JSON object; the exit status (0,
// or 130 when a signal came first).
int RunPortsCommand(std::ostream& out, bool json);

}  // namespace flash::cli
