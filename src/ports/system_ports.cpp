// The enumeration's part of the port list: Qt Serial Port finds the serial
// devices (through udev or /sys) and reads their USB descriptions.

#include <QSerialPortInfo>

#include "ports/port_list.h"

namespace flash::ports {

std::vector<SystemPort> SystemSerialPorts() {
  std::vector<SystemPort> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SystemPort port;
    port.path = info.systemLocation().toStdString();
    port.manufacturer = info.manufacturer().trimmed().toStdString();
    // On Linux the description is the USB product name (empty for other ports).
    port.product = info.description().trimmed().toStdString();
    port.serialNumber = info.serialNumber().trimmed().toStdString();
    if (info.hasVendorIdentifier()) port.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) port.productId = info.productIdentifier();
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace flash::ports
