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

namespace flash::cli {
namespace {

// Ends the event loop once the run has ended.
class EndOfRun final : public RunObserver {
 public:
  void OnRunEnded(const RunEnded&) override { QCoreApplication::exit(0); }
};

void WarnErrorCheckingOff(std::ostream& err) {
  err << "Warning: error checking is off. The radio's replies will not be checked, so\n"
         "whether the update succeeds cannot be judged: every packet is sent, whatever\n"
         "the radio answers. To have the replies checked, run again with --check-errors,\n"
         "or set STOP ON ERRORS=0 in the [SERIAL INTERFACE] section of update.ini\n"
         "(the graphical updater's Setup dialog does this with its \"Stop On Errors\" box).\n\n";
}

void ExplainVerifyNeedsChecking(std::ostream& err, int ignoreErrors) {
  err << kProgramName << ": verify needs error checking on, and it is off";
  if (ignoreErrors != 1) err << " (update.ini holds STOP ON ERRORS=" << ignoreErrors << ")";
  err << ".\nA verify run is judged by the radio's replies alone. Run again with --check-errors,\n"
         "or set STOP ON ERRORS=0 in the [SERIAL INTERFACE] section of update.ini.\n";
}

bool SaveAndConfirm(const RadioSession& session, std::ostream& out, std::ostream& err) {
  // A failed save has said why on the error stream.
  if (!session.SaveSettings()) return false;
  // Read the file back to tell the operator what it holds.
  const std::string& path = session.SettingsFile();
  CommSettings saved;
  int savedIgnoreErrors = -1;
  LoadSettings(path, saved, savedIgnoreErrors);
  if (saved == session.Settings() && savedIgnoreErrors == session.Engine().Run().IgnoreErrors) {
    out << "Settings saved to " << path << "\n";
    return true;
  }
  err << kProgramName << ": could not write the settings to " << path << "\n";
  return false;
}

}  // namespace

ExitStatus RunRadioCommand(const CliOptions& options, std::ostream& out, std::ostream& err, bool terminal) {
  const bool verifying = options.command == Command::Verify;
  // With --json, standard output carries the events alone; people read standard error.
  std::ostream& human = options.json ? err : out;
  ConsoleWindow window(human, err, terminal);
  RadioSession session(window, {}, SettingsProblemsTo(err));
  FlashEngine& engine = session.Engine();
  ApplyOptions(options, session.Settings(), engine.Run().IgnoreErrors);
  engine.Run().AcceptMissingEndRecord = options.force;
  engine.Run().VerifyAfter = VerifyPolicy(options);
  const int ignoreErrors = engine.Run().IgnoreErrors;

  // A command that ends before its run: 130 when a signal came meanwhile.
  const auto endBeforeRun = [](ExitStatus status) { return InterruptReceived() ? ExitStatus::Interrupted : status; };
  const int command = verifying ? ID_VERIFY_PROGRAM : ID_UPDATE_RADIO;
  if (!engine.CommandEnabled(command)) {
    ExplainVerifyNeedsChecking(err, ignoreErrors);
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

  if (options.saveSettings) SaveAndConfirm(session, human, err);
  if (ignoreErrors == 1) WarnErrorCheckingOff(err);
  err.flush();

  // The run's events: the console's account, the JSON lines, and the end of the loop.
  ConsoleReport report(window);
  JsonEvents json(out, SteadyClockSeconds, [&session] { return session.Health(); });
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
  if (ended && ended->outcome != RunOutcome::FileRefused && ended->outcome != RunOutcome::LinkUnavailable) {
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
