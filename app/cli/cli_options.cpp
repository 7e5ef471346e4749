/*
 * Turns the program's argument list into a CliOptions, then maps those options onto the link
 * settings and the run's policies. ParseCommandLine walks the arguments once and sorts each one
 * into a positional word, a value option or a flag. Value options go to ApplyValueOption, which
 * uses ParseUdpEndpoint for --udp and ParseUnsigned16 for numbers; flags go to ApplyFlag. It then
 * takes the command from the first positional word and refuses option combinations that command
 * cannot use. ApplyLinkOptions, IgnoreErrorsFor and VerifyPolicy read an already parsed
 * CliOptions, while HelpText and VersionText build the usage and version texts.
 */
#include "cli/cli_options.h"

#include <cstddef>
#include <string_view>

#include "cli/run_outcome.h"
#include "flash_version.h"

namespace flash::cli {
namespace {

// A number the Setup dialog would take: decimal digits only, 0 to 65535.
std::optional<std::int32_t> ParseUnsigned16(std::string_view text) {
  // At most five characters keeps the loop's value below 100000, so the int32 cannot overflow
  // before the range check. An empty text is refused, and leading zeros pass, so "00080" gives 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    // Any sign, space or other non-digit refuses the whole text, so "-1" and "+5" are not numbers
    // here.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Five digits can still exceed 16 bits: "70000" is read in full and refused here.
  if (value > 65535) return std::nullopt;
  return value;
}

bool ParseUdpEndpoint(std::string_view text, CliOptions& options, std::string& error) {
  // Splitting at the last colon makes the port whatever follows it: "radio.local:49152" gives the
  // host "radio.local" and the port text "49152".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    error = "--udp needs HOST:PORT, for example --udp 192.168.1.123:49152";
    return false;
  }
  const std::string_view host = text.substr(0, colon);
  const auto port = ParseUnsigned16(text.substr(colon + 1));
  // A colon left in the host means more than one colon was given, as in "::1:5" (host "::1"),
  // which is refused. The checks run in this order, so a bad host is reported before a bad port.
  if (host.empty() || host.find(':') != std::string_view::npos) {
    error = "--udp needs an IPv4 address or a host name before the colon, for example --udp 192.168.1.123:49152";
    return false;
  }
  // The limit is kSettingTextLength, the settings text length that the error message refers to.
  if (host.size() > kSettingTextLength) {
    error = "--udp: the host name is longer than 39 characters, which update.ini cannot hold";
    return false;
  }
  if (!port) {
    error = "--udp: the UDP port must be a number from 0 to 65535";
    return false;
  }
  // Host and port are stored only after every check has passed, so a failed --udp leaves the
  // options untouched; udpPort is always set together with udpHost.
  options.udpHost = std::string(host);
  options.udpPort = *port;
  return true;
}

// These are the options that consume a value. ApplyValueOption treats any of these names it does
// not test explicitly as --passcode, so a new entry here needs its own branch there.
constexpr std::string_view kValueOptions[] = {"--port", "-p", "--udp", "--passcode", "--config"};

bool TakesValue(std::string_view name) {
  for (const auto option : kValueOptions) {
    if (option == name) return true;
  }
  return false;
}

// Called only with a name TakesValue accepted, which is what lets the last branch assume
// --passcode. A repeated option overwrites the earlier value: "--port A --port B" keeps B.
bool ApplyValueOption(std::string_view name, std::string_view value, CliOptions& options, std::string& error) {
  if (name == "--port" || name == "-p") {
    // An empty value comes from "--port=" or from "-p" followed by an empty argument.
    if (value.empty()) {
      error = std::string(name) + " needs the name of a serial port, for example --port /dev/ttyUSB0";
      return false;
    }
    options.port = std::string(value);
    return true;
  }
  if (name == "--config") {
    if (value.empty()) {
      error = "--config needs the settings file to use, for example --config ~/radio.ini";
      return false;
    }
    options.config = std::string(value);
    return true;
  }
  if (name == "--udp") return ParseUdpEndpoint(value, options, error);
  const auto passcode = ParseUnsigned16(value);
  if (!passcode) {
    error = "--passcode must be a number from 0 to 65535";
    return false;
  }
  options.passcode = *passcode;
  return true;
}

// Quiet and verbose contradict each other; the second one given is an error.
bool SetVerbosity(Verbosity verbosity, CliOptions& options, std::string& error) {
  // Repeating the same choice passes: "-q -q" stays Quiet, while "-q -v" fails at the -v.
  if (options.verbosity != Verbosity::Normal && options.verbosity != verbosity) {
    error = "--quiet and --verbose contradict each other: give one";
    return false;
  }
  options.verbosity = verbosity;
  return true;
}

bool ApplyFlag(std::string_view name, CliOptions& options, std::string& error) {
  if (name == "--ignore-errors") {
    options.ignoreErrors = true;
  } else if (name == "--check-errors") {
    options.checkErrors = true;
  } else if (name == "--save-settings") {
    options.saveSettings = true;
  } else if (name == "--force") {
    options.force = true;
  } else if (name == "--json") {
    options.json = true;
  } else if (name == "--verify") {
    options.verifyAfter = true;
  } else if (name == "--no-verify") {
    options.noVerify = true;
  } else if (name == "-q" || name == "--quiet") {
    return SetVerbosity(Verbosity::Quiet, options, error);
  } else if (name == "-v" || name == "--verbose") {
    return SetVerbosity(Verbosity::Verbose, options, error);
  } else if (name == "-h" || name == "--help") {
    options.help = true;
  } else if (name == "-V" || name == "--version") {
    options.version = true;
  } else {
    error = "unknown option " + std::string(name);
    return false;
  }
  return true;
}

// Reuses ApplyFlag on a throwaway CliOptions, so the list of flags is kept in one place. -q and -v
// count as flags, since scratch starts at Normal verbosity.
bool IsFlag(std::string_view name) {
  CliOptions scratch;
  std::string error;
  return ApplyFlag(name, scratch, error);
}

ParsedCommandLine Fail(std::string error) { return ParsedCommandLine{std::nullopt, std::move(error)}; }

// --config counts here, but --json, the verbosity flags, --help and --version do not; ports and
// check use this test to refuse everything else.
bool AnyLinkOrRunOption(const CliOptions& options) {
  return options.port || options.udpHost || options.passcode || options.config || options.ignoreErrors ||
         options.checkErrors || options.saveSettings || options.force || options.verifyAfter || options.noVerify;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CliOptions options;
  std::vector<std::string> positional;
  std::string error;
  bool optionsEnded = false;
  // Starting at 1 skips the program's name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" is shorter than two characters and so is a positional word, as is everything
    // after "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // -pNAME: a short option with its value attached.
    const bool attachedShort = argument[1] != '-' && argument.size() > 2;
    // An attached short value is taken whole, so "-p/dev/tty=1" is not split at '='. A long option
    // splits at its first '=': "--port=COM3" gives the name "--port".
    const auto equals = attachedShort ? std::string_view::npos : argument.find('=');
    // For "-p/dev/ttyUSB0" the name is "-p" and the value is the rest. Grouped short flags such as
    // "-qv" also take this path, and because "-q" takes no value they fail at the attachedShort
    // test below.
    const std::string_view name = attachedShort ? argument.substr(0, 2) : argument.substr(0, equals);
    if (TakesValue(name)) {
      std::string_view value;
      if (attachedShort) {
        value = argument.substr(2);
      } else if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken as the value even when it starts with '-': "--port --json"
        // sets the port to "--json".
        value = arguments[++i];
      } else {
        return Fail(std::string(name) + " needs a value");
      }
      if (!ApplyValueOption(name, value, options, error)) return Fail(error);
      continue;
    }
    if (attachedShort) return Fail("unknown option " + std::string(argument));
    // "--json=1" names a real flag, so the error says it takes no value. An unknown "--foo=1"
    // falls through, and ApplyFlag reports the whole argument as unknown.
    if (equals != std::string_view::npos && IsFlag(name)) return Fail(std::string(name) + " takes no value");
    if (!ApplyFlag(argument, options, error)) return Fail(error);
  }
  // Help and version return before any command check, so "--help" alone succeeds; errors found in
  // the loop above still come first.
  if (options.help || options.version) return ParsedCommandLine{options, {}};

  if (positional.empty()) return Fail("no command given: use update, verify, check, identify, ports or report");
  const std::string& command = positional[0];
  // ports, report and identify return from their own blocks; update, verify and check share the
  // checks after the command chain.
  if (command == "ports") {
    options.command = Command::Ports;
    if (positional.size() > 1) return Fail("ports takes no file: " + positional[1] + " is one too many");
    // Any link or run option, --config, -q or -v makes ports fail, which leaves only --json.
    if (AnyLinkOrRunOption(options) || options.verbosity != Verbosity::Normal) {
      return Fail("ports lists the serial ports only: it takes --json and no other option");
    }
    return ParsedCommandLine{options, {}};
  }
  if (command == "report") {
    options.command = Command::Report;
    if (positional.size() > 2) return Fail("report takes one file name at most: " + positional[2] + " is one too many");
    if (positional.size() == 2) options.file = positional[1];
    // report keeps the file name and --config; every flag tested here is refused.
    if (options.port || options.udpHost || options.passcode || options.ignoreErrors || options.checkErrors ||
        options.saveSettings || options.force || options.json || options.verifyAfter || options.noVerify) {
      return Fail("report writes the report for support: it takes the file name and --config, no other option");
    }
    return ParsedCommandLine{options, {}};
  }
  if (command == "identify") {
    options.command = Command::Identify;
    if (positional.size() > 2) return Fail("identify takes one RUF file at most: " + positional[2] + " is one too many");
    if (positional.size() == 2) options.file = positional[1];
    // identify may name a link interface, but not both of them.
    if (options.port && options.udpHost) return Fail("--port and --udp select different interfaces: give one");
    if (options.ignoreErrors || options.checkErrors || options.saveSettings || options.force || options.verifyAfter ||
        options.noVerify) {
      return Fail("identify only asks the radio: it takes the link options, --config, --json, --quiet and --verbose");
    }
    return ParsedCommandLine{options, {}};
  }
  if (command == "update") {
    options.command = Command::Update;
  } else if (command == "verify") {
    options.command = Command::Verify;
  } else if (command == "check") {
    options.command = Command::Check;
  } else {
    return Fail("unknown command " + command + ": use update, verify, check, identify, ports or report");
  }
  // update, verify and check each need exactly one file: "update" alone fails here, and "update
  // a.ruf b.ruf" fails at the next line.
  if (positional.size() < 2) return Fail(command + " needs the RUF file to use");
  if (positional.size() > 2) return Fail("one RUF file at a time: " + positional[2] + " is one too many");
  options.file = positional[1];

  // The interface conflict is reported before the contradicting pairs, and those before the rules
  // for each command.
  if (options.port && options.udpHost) return Fail("--port and --udp select different interfaces: give one");
  if (options.ignoreErrors && options.checkErrors) {
    return Fail("--ignore-errors and --check-errors contradict each other: give one");
  }
  if (options.verifyAfter && options.noVerify) return Fail("--verify and --no-verify contradict each other: give one");
  if (options.verifyAfter && options.command != Command::Update) {
    return Fail("--verify asks for a verify pass after an update: it goes with update only");
  }
  // check with --no-verify fails here with its own message, although AnyLinkOrRunOption would also
  // refuse it next.
  if (options.noVerify && options.command == Command::Check) return Fail("check sends nothing: --no-verify has no use");
  if (options.command == Command::Check && AnyLinkOrRunOption(options)) {
    return Fail("check reads the file only: it takes no link, error, settings or --force options");
  }
  // verify can still take --check-errors, --force, --save-settings and the link options.
  if (options.command == Command::Verify && options.ignoreErrors) {
    return Fail("verify is judged by the radio's replies alone: it cannot run with --ignore-errors");
  }
  return ParsedCommandLine{options, {}};
}

// --verify is tested first, so it wins if both flags are set, which a successful parse allows only
// on the --help and --version path.
VerifyAfterUpdate VerifyPolicy(const CliOptions& options) {
  if (options.verifyAfter) return VerifyAfterUpdate::Always;
  if (options.noVerify) return VerifyAfterUpdate::Never;
  return VerifyAfterUpdate::WhenNotConfirmed;
}

// Each option overrides only its own fields, so with neither --port nor --udp the interface the
// settings chose stays. If both were set, the udp block runs second and Ethernet ends up active.
void ApplyLinkOptions(const CliOptions& options, CommSettings& settings) {
  if (options.port) {
    settings.ComPort = *options.port;
    settings.SerialActive = 1;
    settings.EthernetActive = 0;
  }
  if (options.udpHost) {
    settings.IpAddress = *options.udpHost;
    // ParseUdpEndpoint sets udpPort together with udpHost, so value_or keeps the settings' port
    // only if that pairing were ever broken.
    settings.UdpPort = options.udpPort.value_or(settings.UdpPort);
    settings.SerialActive = 0;
    settings.EthernetActive = 1;
  }
  // The passcode is applied whichever interface is active, including one not chosen on this
  // command line.
  if (options.passcode) settings.Passcode = *options.passcode;
}

int IgnoreErrorsFor(const CliOptions& options) { return options.ignoreErrors ? 1 : 0; }

std::string HelpText() {
  // The leading std::string makes each + a string append, so kProgramName, a const char*, can be
  // joined in. Adjacent literals between the pluses merge at compile time, and ExitStatusTable
  // supplies the closing list.
  return std::string("Usage: ") + kProgramName + " COMMAND FILE [OPTIONS]\n"
         "       " + kProgramName + " identify [FILE] [LINK OPTIONS]\n"
         "       " + kProgramName + " ports [--json]\n"
         "       " + kProgramName + " report [FILE]\n"
         "\n"
         "Updates or verifies a radio's flash memory from a Rom Update File (.ruf),\n"
         "or checks such a file without a radio.\n"
         "\n"
         "Commands:\n"
         "  update FILE       write FILE into the radio's flash memory\n"
         "  verify FILE       have the radio compare its flash memory with FILE\n"
         "  check FILE        read FILE without a radio: its model number, line counts,\n"
         "                    the address ranges it writes, and every problem that\n"
         "                    makes an update refuse it\n"
         "  identify [FILE]   check the link step by step and ask the radio for its\n"
         "                    model and DSP version; sends nothing else, writes nothing;\n"
         "                    given FILE, tells whether the file is for that radio\n"
         "  ports             list the serial ports you can choose: path, stable name,\n"
         "                    maker, product, serial number, and whether you may\n"
         "                    open each one\n"
         "  report [FILE]     write a report for support (.tar.gz): the logs of the\n"
         "                    last runs, the settings with the passcode masked, the\n"
         "                    version, the serial ports, the system and Qt; to FILE,\n"
         "                    or to flash-updater-report-DATE-TIME.tar.gz here\n"
         "\n"
         "Options (update and verify; identify takes the link options, --config,\n"
         "--json, --quiet and --verbose; check and ports take --json):\n"
         "  -p, --port NAME   talk to the radio over the serial port NAME (a device\n"
         "                    path of any length, or COM1..COM15)\n"
         "  --udp HOST:PORT   talk to the radio over Ethernet (UDP) at HOST:PORT\n"
         "  --passcode N      the radio's Ethernet passcode, 0 to 65535\n"
         "  --ignore-errors   do not check the radio's replies: the file is sent, but\n"
         "                    success cannot be judged (update only)\n"
         "  --check-errors    check every reply of the radio (the default)\n"
         "  --config FILE     read the settings from FILE instead of update.ini\n"
         "  --save-settings   write the link settings in effect to the settings file\n"
         "  --verify          update: verify the radio against the file right after the\n"
         "                    update; the verify decides the exit status (a file that\n"
         "                    starts the radio's new firmware with a #G line cannot be\n"
         "                    verified afterwards)\n"
         "  --no-verify       no verify pass: by default a run whose answers could not\n"
         "                    all be matched to its packets is verified once to decide\n"
         "  --force           accept a file that has no end-of-file or termination\n"
         "                    record after its data, when you know it is complete\n"
         "                    (every other problem of a file still refuses it)\n"
         "  --json            write JSON on standard output (everything else goes to\n"
         "                    standard error): a run's events one object a line;\n"
         "                    check and ports one object\n"
         "  -q, --quiet       print only the verdict and errors\n"
         "  -v, --verbose     also print where the settings and logs are, and every\n"
         "                    repeated packet and set-aside reply\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "The settings come from update.ini in the current folder when there is one,\n"
         "otherwise from $XDG_CONFIG_HOME/flash-updater/update.ini\n"
         "(~/.config/flash-updater/), or from the file --config names; the options\n"
         "above override them for this run. The settings file is written only with\n"
         "--save-settings. The radio's replies are checked unless --ignore-errors is\n"
         "given (STOP ON ERRORS in update.ini is the window program's setting). Each\n"
         "run writes its communication log to comms.txt beside an update.ini in the\n"
         "current folder, otherwise in $XDG_STATE_HOME/flash-updater/\n"
         "(~/.local/state/flash-updater/); the logs of the runs before stay beside it.\n"
         "\n"
         "Exit status:\n" +
         ExitStatusTable();
}

std::string VersionText() { return std::string(kProgramName) + " " + kProjectVersion + "\n"; }

}  // namespace flash::cli
