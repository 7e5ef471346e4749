#include "cli/radio_run.h"

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli/console_window.h"
#include "cli/interrupts.h"
#include "cli/run_report.h"
#include "cli/settings_problems.h"
#include "engine/flash_engine.h"
#include "session/progress_meter.h"
#include "session/radio_session.h"
#include "settings/settings.h"
#include "settings/settings_location.h"

namespace flash::cli {
namespace {

// Ends the event loop once the run has ended.
class EndOfRun final : public RunObserver {
 public:
  void OnRunEnded(const RunEnded&) override { QCoreApplication::exit(0); }
};

void WarnErrorCheckingOff(std::ostream& err) {
  err << "Warning: error checking is off (--ignore-errors). The radio's replies will not\n"
         "be checked, so whether the update succeeds cannot be judged: every packet is\n"
         "sent, whatever the radio answers. Run again without --ignore-errors to have\n"
         "every reply checked.\n\n";
}

bool SaveAndConfirm(const RadioSession& session, std::ostream& out, std::ostream& err) {
  // A failed save has said why on the error stream.
  if (!session.SaveSettings()) return false;
  // Read the file back to tell the operator what it holds.
  const std::string& path = session.SettingsFile();
  CommSettings saved;
  int savedIgnoreErrors = -1;
  LoadSettings(path, saved, savedIgnoreErrors);
  if (saved == session.Settings()) {
    out << "Settings saved to " << path << "\n";
    return true;
  }
  err << kProgramName << ": could not write the settings to " << path << "\n";
  return false;
}

}  // namespace

ExitStatus RunRadioCommand(const CliOptions& options, std::ostream& out, std::ostream& err, bool terminal) {
  const bool verifying = options.command == Command::Verify;
  const bool quiet = options.verbosity == Verbosity::Quiet;
  // With --json, standard output carries the events alone; people read standard error.
  std::ostream& human = options.json ? err : out;
  ConsoleWindow window(human, err, terminal);
  window.SetQuiet(quiet);
  const FileLocations where = LocateFiles(options.config);
  RadioSession session(window, SessionOptions{where.settingsPath, where.CommsLogPath()}, SettingsProblemsTo(err));
  FlashEngine& engine = session.Engine();
  ApplyLinkOptions(options, session.Settings());
  // The command line's own policy: never saved over the window's setting.
  session.SetSessionIgnoreErrors(IgnoreErrorsFor(options));
  engine.Run().AcceptMissingEndRecord = options.force;
  engine.Run().VerifyAfter = VerifyPolicy(options);
  const int ignoreErrors = engine.Run().IgnoreErrors;

  // A command that ends before its run: 130 when a signal came meanwhile.
  const auto endBeforeRun = [](ExitStatus status) { return InterruptReceived() ? ExitStatus::Interrupted : status; };
  const int command = verifying ? ID_VERIFY_PROGRAM : ID_UPDATE_RADIO;
  if (!engine.CommandEnabled(command)) {
    err << kProgramName << ": verify needs error checking on: run it without --ignore-errors\n";
    return endBeforeRun(ExitStatus::Usage);
  }

  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(options.file, error);
  if (error || !std::filesystem::exists(file, error)) {
    err << kProgramName << ": " << options.file << ": no such file\n";
    return endBeforeRun(ExitStatus::FileUnusable);
  }
  if (!std::filesystem::is_regular_file(file, error)) {
    err << kProgramName << ": " << options.file << ": not a regular file\n";
    return endBeforeRun(ExitStatus::FileUnusable);
  }
  window.SetChosenFile(file.string());

  if (options.verbosity == Verbosity::Verbose) {
    human << "Settings: " << session.SettingsFile() << "\n"
          << "Communication log: " << session.CommsLogFile() << " (the logs of earlier runs beside it)\n";
  }
  if (options.saveSettings) SaveAndConfirm(session, quiet ? err : human, err);
  if (ignoreErrors == 1) {
    WarnErrorCheckingOff(err);
  } else if (!quiet) {
    human << "Error checking: on (every reply of the radio is checked)\n";
  }
  human.flush();
  err.flush();

  // The run's events: the console's account, the JSON lines, and the end of the loop.
  ConsoleReport report(window, options.verbosity == Verbosity::Verbose);
  JsonEvents json(out, SteadyClockSeconds, [&session] { return session.Health(); });
  json.SetRunFacts(ignoreErrors != 1, [&session] {
    return session.RunLogs().CommsLogOpen() ? session.CommsLogFile() : std::string();
  });
  EndOfRun end;
  session.AddObserver(report);
  if (options.json) session.AddObserver(json);
  session.AddObserver(end);
  window.SetTimerHandler([&session](int timerId) { session.OnTimer(timerId); });

  InterruptWatch interrupt(session.Loop(), [&engine] { engine.StopByOperator("Interrupted by a signal"); });
  session.Loop().Post([&] {
    // Interrupted before the run began: nothing is opened.
    if (interrupt.Interrupted()) {
      QCoreApplication::exit(0);
      return;
    }
    engine.OnCommand(command);
    // A run that could not start ended within the command: nothing more to wait for.
    if (!engine.RunActive()) QCoreApplication::exit(0);
  });
  QCoreApplication::exec();

  window.EndCurrentLine();
  const std::optional<RunEnded>& ended = report.Ended();
  // A run that ended without a result of its own cannot count as a success.
  const ExitStatus status = ended                       ? ExitStatusFor(ended->outcome)
                            : interrupt.Interrupted()  ? ExitStatus::Interrupted
                                                       : ExitStatus::RunFailed;
  if (!quiet && ended && ended->outcome != RunOutcome::FileRefused && ended->outcome != RunOutcome::LinkUnavailable) {
    err << kProgramName << ": link: " << DescribeLinkHealth(session.Health()) << "\n";
  }
  if (ended && ended->outOfStep) {
    err << kProgramName << ": answers: " << ended->sendings << " packets sent, " << ended->answers
        << " answers matched, " << ended->extraAnswers << " that no packet was waiting for"
        << (ended->verifyPassRan ? " (in the verify pass)" : "") << "\n";
  }
  std::ostream& verdict = status == ExitStatus::Success ? human : err;
  verdict << kProgramName << ": " << DescribeExitStatus(status, verifying) << " (exit status " << ToInt(status)
          << ")\n";
  verdict.flush();
  return status;
}

}  // namespace flash::cli
