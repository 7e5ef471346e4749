/*
 * Reads the window program's arguments in one pass, testing each against help, version, --command
 * and --config in that order. The two options with a value take it from the next argument or from
 * after an "=", through TakeValue, which moves the index past a value it consumed. Anything else
 * is kept in others, unrefused. A problem is recorded in error rather than stopping the scan, and
 * the caller checks error before any other field.
 */
#include "gui/window_options.h"

#include "flash_version.h"

namespace flash::gui {
namespace {

// "--name VALUE" or "--name=VALUE" at arguments[i]; moves i past the value.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& i, const std::string& name,
               std::optional<std::string>& value) {
  const std::string& argument = arguments[i];
  if (argument == name) {
    // When the name is the last argument the value is an empty string, not absent, and i does not
    // move. For ["--config", "a.ini"] the value is "a.ini" and i moves to 1, so the loop's ++i
    // skips it.
    value = i + 1 < arguments.size() ? std::optional<std::string>(arguments[++i]) : std::optional<std::string>("");
    return true;
  }
  // rfind from position 0 tests for a prefix only; "--configX" matches neither form and goes to
  // others.
  if (argument.rfind(name + "=", 0) == 0) {
    value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

WindowOptions ParseWindowOptions(const std::vector<std::string>& arguments) {
  WindowOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string> value;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (TakeValue(arguments, i, "--command", value)) {
      options.command = true;
      options.commandText = *value;
    } else if (TakeValue(arguments, i, "--config", value)) {
      // Set by "--config" as the last argument or by "--config="; the scan goes on, and a later
      // valid --config sets config without clearing this error.
      if (value->empty()) {
        options.error = "--config needs the settings file to use, for example --config ~/radio.ini";
      } else {
        options.config = *value;
      }
    } else {
      // Unknown options such as "--verbose" also land here, as arguments that turn error checking
      // off.
      options.others.push_back(argument);
    }
  }
  return options;
}

std::string WindowHelpText() {
  return "Usage: flash-updater [--config FILE] [ARGUMENT...]\n"
         "       flash-updater --command N\n"
         "\n"
         "Updates or verifies a radio's flash memory from a Rom Update File (.ruf) in\n"
         "a window, over the serial port or over Ethernet (UDP).\n"
         "\n"
         "Options:\n"
         "  --config FILE     read and write the settings in FILE instead of update.ini\n"
         "  --command N       start no window: hand the command N to the window this\n"
         "                    user has running, and exit; N is 32770 (query mode),\n"
         "                    32778 (error checking on or off) or 32784 (testing mode)\n"
         "  -h, --help        show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "Any other argument turns error checking off for this session of the window;\n"
         "that is never saved.\n"
         "\n"
         "The settings come from update.ini in the current folder when there is one,\n"
         "otherwise from $XDG_CONFIG_HOME/flash-updater/update.ini\n"
         "(~/.config/flash-updater/). Each run writes its communication log to\n"
         "comms.txt beside an update.ini in the current folder, otherwise in\n"
         "$XDG_STATE_HOME/flash-updater/ (~/.local/state/flash-updater/); the logs of\n"
         "the runs before stay beside it.\n"
         "\n"
         "Exit status:\n"
         "  0    the window was closed; --help, --version; --command: the window took it\n"
         "  1    the window could not start; --command: no window took the command\n"
         "  64   bad usage\n";
}

// The text ends in a newline, as the help does, for fputs to stdout.
std::string WindowVersionText() { return std::string("flash-updater ") + kProjectVersion + "\n"; }

}  // namespace flash::gui
