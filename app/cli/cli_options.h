#pragma once
// The command line of flash-update-cli:
//   flash-update-cli update FILE [options]
//   flash-update-cli verify FILE [options]
//   flash-update-cli check FILE [--json]
//   flash-update-cli identify [FILE] [link options]
//   flash-update-cli ports [--json]
//   flash-update-cli report [FILE]
// and the way its options override the settings read from update.ini.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/flash_run.h"
#include "settings/settings.h"

namespace flash::cli {

inline constexpr const char* kProgramName = "flash-update-cli";

enum class Command { Update, Verify, Check, Ports, Identify, Report };

// How much the program tells a person as a run goes.
enum class Verbosity { Quiet, Normal, Verbose };

struct CliOptions {
  Command command = Command::Update;
  std::string file;
  std::optional<std::string> port;  // -p, --port NAME: the serial interface
  std::optional<std::string> udpHost;  // --udp HOST:PORT: the Ethernet interface
  std::optional<std::int32_t> udpPort;
  std::optional<std::int32_t> passcode;
  std::optional<std::string> config;  // --config FILE: update.ini to use
  bool ignoreErrors = false;  // --ignore-errors: the replies are not checked
  bool checkErrors = false;   // --check-errors: every reply is checked (the default)
  bool saveSettings = false;  // --save-settings
  bool force = false;         // --force: a file without an end record is whole
  bool json = false;          // --json: JSON on standard output
  Verbosity verbosity = Verbosity::Normal;  // -q, --quiet; -v, --verbose
  // --verify: a verify pass after every update; --no-verify: never one (by
  // default a run that is not confirmed is verified).
  bool verifyAfter = false;
  bool noVerify = false;
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  std::optional<CliOptions> options;  // nothing when the command line is wrong
  std::string error;                  // what is wrong, for the operator
};

// arguments: the whole command line, the program's name first.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The options over the settings from update.ini: a link option selects its
// interface. The command line checks every reply unless --ignore-errors is
// given, whatever STOP ON ERRORS says (that is the window's setting).
void ApplyLinkOptions(const CliOptions& options, CommSettings& settings);
// The run's IgnoreErrors: 1 with --ignore-errors, else 0 (every reply checked).
int IgnoreErrorsFor(const CliOptions& options);
// When a verify pass follows the run.
VerifyAfterUpdate VerifyPolicy(const CliOptions& options);

std::string HelpText();
std::string VersionText();

}  // namespace flash::cli
