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
#include "cli/json_reports.h"
#include "cli/ports_command.h"
#include "cli/radio_run.h"
#include "cli/report_command.h"
#include "cli/ruf_check.h"
#include "cli/run_outcome.h"

namespace {

int RunCheck(const flash::cli::CliOptions& options) {
  using namespace flash::cli;
  // Nothing to close: a signal ends the check at once.
  if (ExitAtOnceOnInterrupt()) return ToInt(ExitStatus::Interrupted);
  const RufCheckReport report = CheckRufFile(options.file);
  const ExitStatus status = report.Sound() ? ExitStatus::Success : ExitStatus::FileUnusable;
  if (options.json) {
    std::cout << CheckReportJson(report) << "\n";
  } else if (options.verbosity == Verbosity::Quiet) {
    // The problems and the verdict, without the figures before them.
    const std::string text = FormatCheckReport(report);
    const std::size_t problems = text.find("\nProblems: ");
    (report.opened ? std::cout : std::cerr) << (problems == std::string::npos ? text : text.substr(problems + 1));
  } else {
    (report.opened ? std::cout : std::cerr) << FormatCheckReport(report);
  }
  return ToInt(status);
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
  if (options.command == Command::Check) return RunCheck(options);
  if (options.command == Command::Ports) return RunPortsCommand(std::cout, options.json);
  if (options.command == Command::Report) return RunReportCommand(options.file, options.config, std::cout, std::cerr);

  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(kProgramName);
  if (options.command == Command::Identify) return Finish(RunIdentifyCommand(options, std::cout, std::cerr));
  return ToInt(RunRadioCommand(options, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1));
}
