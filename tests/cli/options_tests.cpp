/*
 * Tests the command-line parser. It checks lines it accepts, with their command, file and options,
 * and lines it refuses, each matched by a fragment of the error text. It also checks how link
 * options change the settings read from update.ini and the error policy, and that the help text
 * names every command, option and exit status. Split turns one string into an argument list for
 * the parser.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

// Words are split on whitespace only, and the program's name goes first as argv[0]. A word
// containing a space cannot be given through Split.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words{"flash-update-cli"};
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(CliOptions, ReadsCommandsFilesAndOptions) {
  // A file, a separate-word --port value and two flags give Update, the file and the port, with
  // both flags set and ignoreErrors left false.
  auto parsed = ParseCommandLine(Split("update 710_v2.ruf --port /dev/ttyUSB0 --check-errors --save-settings"));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->command, Command::Update);
  EXPECT_EQ(parsed.options->file, "710_v2.ruf");
  EXPECT_EQ(parsed.options->port, "/dev/ttyUSB0");
  EXPECT_TRUE(parsed.options->checkErrors);
  EXPECT_TRUE(parsed.options->saveSettings);
  EXPECT_FALSE(parsed.options->ignoreErrors);

  // The joined --udp=HOST:PORT form splits at the colon into radio.local and 49152. Options may
  // also come before the command.
  parsed = ParseCommandLine(Split("--udp=radio.local:49152 --passcode 65535 verify f.ruf"));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->command, Command::Verify);
  EXPECT_EQ(parsed.options->udpHost, "radio.local");
  EXPECT_EQ(parsed.options->udpPort, 49152);
  EXPECT_EQ(parsed.options->passcode, 65535);

  // "--" ends the options, so a file name may begin with a dash.
  parsed = ParseCommandLine({"flash-update-cli", "check", "--", "--odd.ruf"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->command, Command::Check);
  EXPECT_EQ(parsed.options->file, "--odd.ruf");

  // ports takes --json as a flag, with no file.
  parsed = ParseCommandLine(Split("ports --json"));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->command, Command::Ports);
  EXPECT_TRUE(parsed.options->json);

  // The short forms flasher users know; a port name of any length.
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0";
  // The two lines give the same result. They cover -p with its value as the next word and glued
  // on, --config with a space and with "=", and -q against --quiet.
  for (const auto& line : {"update f.ruf -p " + byId + " -q --config my.ini", "update f.ruf -p" + byId + " --quiet --config=my.ini"}) {
    parsed = ParseCommandLine(Split(line));
    ASSERT_TRUE(parsed.options) << line << ": " << parsed.error;
    EXPECT_EQ(parsed.options->port, byId) << line;
    EXPECT_EQ(parsed.options->verbosity, Verbosity::Quiet) << line;
    EXPECT_EQ(parsed.options->config, "my.ini") << line;
  }
  // -v is the short form that gives Verbose.
  parsed = ParseCommandLine(Split("identify -v"));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->verbosity, Verbosity::Verbose);

  // Help and version need nothing else, whatever else is there.
  for (const char* line : {"--help", "-h", "update --help", "bogus -V", "--version"}) {
    // Even "bogus -V", whose command is unknown, parses, so help and version are taken before the
    // command is checked.
    parsed = ParseCommandLine(Split(line));
    ASSERT_TRUE(parsed.options) << line;
    EXPECT_TRUE(parsed.options->help || parsed.options->version) << line;
  }
}

// Each case must fail, and its error must contain the fragment. Only fragments are matched, so the
// wording around them may change without breaking the test.
TEST(CliOptions, RefusesBadCommandLinesWithAReason) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"", "no command"},
      {"flash 710.ruf", "unknown command flash"},
      {"update", "needs the RUF file"},
      {"update a.ruf b.ruf", "b.ruf is one too many"},
      {"update a.ruf --frobnicate", "unknown option --frobnicate"},
      {"update a.ruf --port", "--port needs a value"},
      {"update a.ruf --port=", "--port needs the name"},
      {"update a.ruf --udp 192.168.1.123", "HOST:PORT"},
      {"update a.ruf --udp :49152", "before the colon"},
      {"update a.ruf --udp host:65536", "0 to 65535"},
      {"update a.ruf --udp host:-1", "0 to 65535"},
      {"update a.ruf --udp host:", "0 to 65535"},
      {"update a.ruf --udp ::1:5000", "before the colon"},
      {"update a.ruf --passcode 70000", "--passcode must be"},
      {"update a.ruf --passcode 12ab", "--passcode must be"},
      {"update a.ruf --passcode -5", "--passcode must be"},
      {"update a.ruf --port COM1 --udp host:1", "give one"},
      {"update a.ruf --ignore-errors --check-errors", "contradict"},
      {"update a.ruf --check-errors=1", "takes no value"},
      {"update a.ruf -p", "-p needs a value"},
      {"update a.ruf -x", "unknown option -x"},
      {"update a.ruf -qv", "unknown option -qv"},
      {"update a.ruf -q --verbose", "contradict"},
      {"update a.ruf --config", "--config needs a value"},
      {"update a.ruf --config=", "--config needs the settings file"},
      {"verify a.ruf --ignore-errors", "cannot run with --ignore-errors"},
      {"check a.ruf --port COM1", "check reads the file only"},
      {"check a.ruf --config x.ini", "check reads the file only"},
      {"check a.ruf --save-settings", "check reads the file only"},
      {"ports a.ruf", "ports takes no file: a.ruf"},
      {"ports --port /dev/ttyUSB0", "ports lists the serial ports only"},
      {"ports --check-errors", "ports lists the serial ports only"},
      {"ports --force", "ports lists the serial ports only"},
      {"ports --verbose", "ports lists the serial ports only"},
      {"identify --ignore-errors", "identify only asks the radio"},
  };
  // Some cases show the rules behind the fragments. ":49152" and "::1:5000" both get the
  // missing-host text, so the host ends at the first colon. Ports 65536, -1 and an empty port all
  // get the range text. -qv is refused, because short flags are not bundled.
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(Split(c.line));
    EXPECT_FALSE(parsed.options) << c.line;
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.line << ": " << parsed.error;
  }
}

// The link options override update.ini's link; the error policy is the
// command line's own, whatever STOP ON ERRORS says.
TEST(CliOptions, LinkOptionsOverrideTheSettingsAndRepliesAreCheckedUnlessIgnored) {
  // The settings are taken by value, so each call starts from the caller's unchanged copy. The
  // lambda returns the settings after ApplyLinkOptions, paired with IgnoreErrorsFor's value for
  // the same options.
  const auto apply = [](const std::string& line, CommSettings settings) {
    const auto parsed = ParseCommandLine(Split("update 710.ruf " + line));
    EXPECT_TRUE(parsed.options) << parsed.error;
    ApplyLinkOptions(*parsed.options, settings);
    return std::pair{settings, IgnoreErrorsFor(*parsed.options)};
  };
  CommSettings ethernet;
  ethernet.IpAddress = "10.0.0.9";
  ethernet.UdpPort = 5000;
  ethernet.Passcode = 77;
  ethernet.SerialActive = 0;
  ethernet.EthernetActive = 1;

  // No options: the link as read, and every reply checked.
  EXPECT_EQ(apply("", ethernet), std::pair(ethernet, 0));
  // Checking is already the policy with no option, so --check-errors changes neither the settings
  // nor the 0.
  EXPECT_EQ(apply("--check-errors", ethernet), std::pair(ethernet, 0));

  // --port selects the serial interface and keeps the Ethernet values for later.
  auto [serial, serialPolicy] = apply("-p /dev/ttyS1", ethernet);
  // -p sets the port name, turns on the serial interface and turns off Ethernet.
  EXPECT_EQ(serial.ComPort, "/dev/ttyS1");
  EXPECT_EQ(serial.SerialActive, 1);
  EXPECT_EQ(serial.EthernetActive, 0);
  // The Ethernet address is left as it was, so a later start without -p still has it.
  EXPECT_EQ(serial.IpAddress, "10.0.0.9");
  EXPECT_EQ(serialPolicy, 0);

  // --udp selects Ethernet; --passcode changes only the passcode.
  auto [udp, udpPolicy] = apply("--udp 127.0.0.1:49200 --passcode 0 --ignore-errors", CommSettings{});
  EXPECT_EQ(udp.IpAddress, "127.0.0.1");
  EXPECT_EQ(udp.UdpPort, 49200);
  // A passcode of 0 is in range and is applied like any other value.
  EXPECT_EQ(udp.Passcode, 0);
  EXPECT_EQ(udp.SerialActive, 0);
  EXPECT_EQ(udp.EthernetActive, 1);
  // --udp leaves the serial fields alone, so ComPort keeps its default from CommSettings{}.
  EXPECT_EQ(udp.ComPort, "COM1");
  // --ignore-errors is the one option here that makes IgnoreErrorsFor give 1.
  EXPECT_EQ(udpPolicy, 1);
}

// Each word of the list must appear somewhere in the help text.
TEST(CliOptions, HelpListsEveryCommandOptionAndExitStatus) {
  const std::string help = HelpText();
  for (const char* word : {"update FILE", "verify FILE", "check FILE", "-p, --port NAME", "--udp HOST:PORT",
                           "--passcode N", "--check-errors", "--ignore-errors", "--save-settings", "--config FILE",
                           "-q, --quiet", "-v, --verbose", "-h, --help", "-V, --version", "update.ini", "comms.txt",
                           "$XDG_CONFIG_HOME", "$XDG_STATE_HOME", "ports"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // A status counts only at the start of a line, indented two spaces and followed by a space, as
  // in "\n  130 ". This way a number elsewhere in the text does not match.
  for (const int status : {0, 1, 2, 3, 4, 5, 6, 64, 130}) {
    EXPECT_NE(help.find("\n  " + std::to_string(status) + " "), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace flash::cli
