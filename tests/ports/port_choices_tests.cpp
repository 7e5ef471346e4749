// The rows of the Setup dialog's port list, for a fixed list of ports and a
// fixed set of device nodes.

#include "ports/port_choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flash::ports {
namespace {

const std::string kLongById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + std::string(50, 'A') + "-if00-port0";

std::vector<SerialPortEntry> SamplePorts() {
  SerialPortEntry ftdi;
  ftdi.path = "/dev/ttyUSB0";
  ftdi.byIdPath = kLongById;
  ftdi.manufacturer = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.mayOpen = true;
  SerialPortEntry uart;
  uart.path = "/dev/ttyS0";
  uart.description = "built-in serial port (COM1)";
  uart.mayOpen = false;
  uart.whyNot = "it belongs to the group dialout";
  return {ftdi, uart};
}

TEST(PortChoices, ComPortsThenDevicesThenTheirStableNamesWhole) {
  // Only ttyS0 and ttyS2 have device nodes here.
  const auto exists = [](const std::string& path) { return path == "/dev/ttyS0" || path == "/dev/ttyS2"; };
  const std::vector<PortChoice> choices = PortChoices(SamplePorts(), exists);
  ASSERT_EQ(choices.size(), 15U + 2U + 1U);

  struct Row {
    std::size_t index;
    std::string name;
    std::string detail;
    bool tip;
    int comNumber;
  };
  const Row rows[] = {
      {0, "COM1", "/dev/ttyS0, built-in serial port (COM1)", true, 1},  // listed: what the list knows
      {1, "COM2", "/dev/ttyS1 (absent)", false, 2},                     // no device node
      {2, "COM3", "/dev/ttyS2", false, 3},                              // a node, not listed
      {14, "COM15", "/dev/ttyS14 (absent)", false, 15},
      {15, "/dev/ttyUSB0", "FT232R USB UART (FTDI), " + kLongById, false, 0},
      {16, "/dev/ttyS0", "built-in serial port (COM1) (you may not open it)", true, 0},
      {17, kLongById, "/dev/ttyUSB0, FT232R USB UART (FTDI)", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(choices[r.index].name, r.name);
    EXPECT_EQ(choices[r.index].detail, r.detail);
    EXPECT_EQ(!choices[r.index].tip.empty(), r.tip);
    EXPECT_EQ(choices[r.index].comNumber, r.comNumber);
  }
  EXPECT_EQ(choices[0].tip, "You may not open it: it belongs to the group dialout");
}

}  // namespace
}  // namespace flash::ports
