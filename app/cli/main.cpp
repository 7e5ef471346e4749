// flash-update-cli: the headless updater. Updates or verifies a radio's flash
// memory from a Rom Update File over the serial port or UDP, or checks a file
// without a radio. See README.md beside this file.

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/identify_command.h"
#include "cli/interrupts.h"
#include "cli/ports_command.h"
#include "cli/radio_run.h"
#include "cli/report_command.h"
#include "cli/ruf_check.h"
#include "cli/run_outcome.h"

namespace {

int RunCheck(const std::string& file) {
  // Nothing to close: a signal ends the check at once.
  if (flash::cli::ExitAtOnceOnInterrupt()) return flash::cli::ToInt(flash::cli::ExitStatus::Interrupted);
  const flash::cli::RufCheckReport report = flash::cli::CheckRufFile(file);
  (report.opened ? std::cout : std::cerr) << flash::cli::FormatCheckReport(report);
  return flash::cli::ToInt(report.Sound() ? flash::cli::ExitStatus::Success : flash::cli::ExitStatus::FileUnusable);
}

// The status of a command that ended without a run: 130 when a signal came meanwhile.
int Finish(flash::cli::ExitStatus status) {
  using namespace flash::cli;
  return ToInt(InterruptReceived() ? ExitStatus::Interrupted : status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flash::cli;
  // Before anything else: from its first moment a signal ends the program
  // with status 130, never by the signal's default action.
  InstallInterruptHandlers();
  // A reader of our output that goes away must not end an update half-way.
  signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> arguments(argv, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.options) {
    std::cerr << kProgramName << ": " << parsed.error << "\n"
              << "Try '" << kProgramName << " --help' for more information.\n";
    return Finish(ExitStatus::Usage);
  }
  const CliOptions& options = *parsed.options;
  if (options.help) {
    std::cout << HelpText();
    return Finish(ExitStatus::Success);
  }
  if (options.version) {
    std::cout << VersionText();
    return Finish(ExitStatus::Success);
  }
  if (options.command == Command::Check) return RunCheck(options.file);
  if (options.command == Command::Ports) return RunPortsCommand(std::cout);
  if (options.command == Command::Report) return RunReportCommand(options.file, std::cout, std::cerr);

  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(kProgramName);
  if (options.command == Command::Identify) return Finish(RunIdentifyCommand(options, std::cout, std::cerr));
  return ToInt(RunRadioCommand(options, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1));
}
