// The `ports` command's text for a fixed list of ports.

#include "cli/ports_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flash::cli {
namespace {

// Each entry is of a different kind. One is a USB adapter with every field set, and one has a
// by-id name, no USB ids and a reason it may not be opened. The last is a built-in port with only
// a vendor id.
TEST(PortsCommand, ShowsEachPortAsAPersonKnowsItAndTheNameToChooseItBy) {
  ports::SerialPortEntry ftdi;
  ftdi.path = "/dev/ttyUSB0";
  ftdi.byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0";
  ftdi.manufacturer = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.serialNumber = "A1234567";
  ftdi.vendorId = 0x0403;
  ftdi.productId = 0x6001;
  ftdi.description = "USB serial adapter";
  // This gives "you may open it". shortName does not set mayOpen, so its whyNot follows "you may
  // not open it: ".
  ftdi.mayOpen = true;

  ports::SerialPortEntry shortName;
  shortName.path = "/dev/ttyACM0";
  shortName.byIdPath = "/dev/serial/by-id/usb-Rig_1";
  shortName.description = "USB serial device (modem class)";
  shortName.whyNot = "it belongs to the group dialout, which your user is not in.";

  ports::SerialPortEntry uart;
  uart.path = "/dev/ttyS0";
  uart.description = "built-in serial port (COM1)";
  uart.vendorId = 0x1234;  // half an id pair is not shown
  uart.mayOpen = true;

  // "Choose it with" shows the by-id name when there is one and the device path otherwise. USB ids
  // are printed as four hex digits each, as in 0403:6001.
  EXPECT_EQ(FormatPortList({ftdi, shortName, uart}),
            "3 serial ports:\n"
            "\n"
            "/dev/ttyUSB0\n"
            "  By-id name:     /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0\n"
            "  Description:    USB serial adapter\n"
            "  Manufacturer:   FTDI\n"
            "  Product:        FT232R USB UART\n"
            "  Serial number:  A1234567\n"
            "  USB id:         0403:6001\n"
            "  Access:         you may open it\n"
            "  Choose it with: --port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0\n"
            "\n"
            "/dev/ttyACM0\n"
            "  By-id name:     /dev/serial/by-id/usb-Rig_1\n"
            "  Description:    USB serial device (modem class)\n"
            "  Access:         you may not open it: it belongs to the group dialout, which your user is not in.\n"
            "  Choose it with: --port /dev/serial/by-id/usb-Rig_1\n"
            "\n"
            "/dev/ttyS0\n"
            "  Description:    built-in serial port (COM1)\n"
            "  Access:         you may open it\n"
            "  Choose it with: --port /dev/ttyS0\n");
  // rfind(prefix, 0) == 0 checks that the text starts with the prefix. One port takes the singular
  // "1 serial port:".
  EXPECT_EQ(FormatPortList({uart}).rfind("1 serial port:\n\n/dev/ttyS0\n", 0), 0U);
}

TEST(PortsCommand, AnEmptyListSaysSoAndHintsAtAdaptersAndTheDialoutGroup) {
  const std::string text = FormatPortList({});
  // An empty list starts with its own sentence instead of a count.
  EXPECT_EQ(text.rfind("No serial ports found.\n", 0), 0U) << text;
  for (const char* hint : {"USB serial adapter", "/dev/serial/by-id", "dialout", "sudo usermod -aG dialout $USER"}) {
    EXPECT_NE(text.find(hint), std::string::npos) << hint;
  }
}

}  // namespace
}  // namespace flash::cli
