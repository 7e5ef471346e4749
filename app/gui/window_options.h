#pragma once
// The window program's own options, read before anything else so that they
// need no display and change nothing:
//
//   flash-updater --help | -h          the help, then exit
//   flash-updater --version            the version, then exit
//   flash-updater --command N          hand N to the window already running, then exit
//   flash-updater --config FILE ...    the settings file to use instead of update.ini
//
// Every other argument keeps its old meaning: error checking is off for this
// session of the window (and never saved).

#include <optional>
#include <string>
#include <vector>

namespace flash::gui {

struct WindowOptions {
  bool help = false;
  bool version = false;
  bool command = false;             // --command given: its value is commandText
  std::string commandText;
  std::optional<std::string> config;  // --config FILE
  std::vector<std::string> others;  // the arguments that turn error checking off
  std::string error;                // a bad command line, in words; empty when fine
};

// arguments: the program's name not included.
WindowOptions ParseWindowOptions(const std::vector<std::string>& arguments);

std::string WindowHelpText();
std::string WindowVersionText();

}  // namespace flash::gui
