/*
 * Gathers what the support report states first: the program version, a one-line system
 * description, the Qt runtime and build versions, and this machine's serial ports as text.
 * GatherSystemFacts lists the ports when it is called and hands the list to FormatPortsForReport,
 * which prints every field of each port through OrDash and Hex4, so empty fields still get their
 * row.
 */
#include "report/system_facts.h"

#include <QString>
#include <QSysInfo>
#include <QtGlobal>
#include <cstdio>

#include "flash_version.h"

namespace flash::report {
namespace {

// An empty field prints as "-", so each port's block always has the same rows in the same order.
std::string OrDash(const std::string& text) { return text.empty() ? std::string("-") : text; }

std::string Hex4(std::uint16_t value) {
  char text[5];
  // Zero-padded lowercase hex, four digits: 0x403 prints "0403". A 16-bit value never needs more
  // than four digits, so five bytes hold it with the terminator.
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

SystemFacts GatherSystemFacts() {
  SystemFacts facts;
  facts.programVersion = kProjectVersion;
  // Joined as "product name; kernel type kernel version; CPU architecture".
  facts.operatingSystem = QSysInfo::prettyProductName().toStdString() + "; " + QSysInfo::kernelType().toStdString() +
                          " " + QSysInfo::kernelVersion().toStdString() + "; " +
                          QSysInfo::currentCpuArchitecture().toStdString();
  facts.qtVersion = std::string(qVersion()) + " (built with " + QT_VERSION_STR + ")";
  facts.serialPorts = FormatPortsForReport(ports::ListSerialPorts());
  return facts;
}

std::string FormatPortsForReport(const std::vector<ports::SerialPortEntry>& list) {
  // An empty list gives the single line "none found" rather than an empty section.
  if (list.empty()) return "none found\n";
  std::string text;
  for (const ports::SerialPortEntry& port : list) {
    text += port.path + "\n";
    text += "  by-id name:    " + OrDash(port.byIdPath) + "\n";
    text += "  description:   " + OrDash(port.description) + "\n";
    text += "  manufacturer:  " + OrDash(port.manufacturer) + "\n";
    text += "  product:       " + OrDash(port.product) + "\n";
    text += "  serial number: " + OrDash(port.serialNumber) + "\n";
    text += "  USB id:        " +
            (port.vendorId && port.productId ? Hex4(*port.vendorId) + ":" + Hex4(*port.productId) : std::string("-")) +
            "\n";
    text += "  access:        " + (port.mayOpen ? std::string("may be opened") : "may not be opened: " + port.whyNot) +
            "\n";
  }
  return text;
}

}  // namespace flash::report
