/*
 * Runs the identify command. It checks the link step by step and, only if every check passed, lets
 * the engine ask the radio for its identity inside a Qt event loop, then turns the outcome into an
 * exit status. Each check is printed as an indented line with a padded mark on the human stream
 * and, with --json, also written as a "check" event on standard output; finish adds the closing
 * "ended" event. IdentifyReport collects the radio's identity and the run's end and stops the
 * loop, while InterruptWatch turns a signal into an operator stop.
 */
#include "cli/identify_command.h"

#include <QCoreApplication>
#include <optional>
#include <string>

#include "cli/console_window.h"
#include "cli/interrupts.h"
#include "cli/json_text.h"
#include "cli/run_report.h"
#include "cli/settings_problems.h"
#include "session/connection_checks.h"
#include "session/progress_meter.h"
#include "session/radio_session.h"
#include "settings/settings_location.h"

namespace flash::cli {
namespace {

// "[ok]     ": the marks padded to one width, so the checks line up.
std::string Mark(CheckVerdict verdict) {
  // resize pads a shorter mark with spaces and cuts a longer one, so the text after every mark
  // starts in the same column.
  std::string mark = CheckVerdictMark(verdict);
  mark.resize(9, ' ');
  return mark;
}

// Keeps what the radio said and ends the loop with the exchange.
class IdentifyReport final : public RunObserver {
 public:
  std::optional<RadioIdentified> identified;
  std::optional<RunEnded> ended;
  void OnRadioIdentified(const RadioIdentified& event) override { identified = event; }
  void OnRunEnded(const RunEnded& event) override {
    ended = event;
    // This exit ends the QCoreApplication::exec call in RunIdentifyCommand.
    QCoreApplication::exit(0);
  }
};

}  // namespace

ExitStatus RunIdentifyCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
  const bool quiet = options.verbosity == Verbosity::Quiet;
  // With --json, standard output carries only JSON lines, and every human line goes to the error
  // stream.
  std::ostream& human = options.json ? err : out;
  // The checks below say all there is: the run's log and message boxes would repeat them.
  ConsoleWindow window(human, err, false);
  // Message boxes still reach err, because ConsoleWindow writes them even when quiet; passing
  // false for the terminal means no progress bar and no beep.
  window.SetQuiet(true);
  const FileLocations where = LocateFiles(options.config);
  RadioSession session(window, SessionOptions{where.settingsPath, where.CommsLogPath()}, SettingsProblemsTo(err));
  // The overrides are written into the session's own settings, so the checks and the later
  // identify both use the link the command line chose.
  ApplyLinkOptions(options, session.Settings());
  const CommSettings& settings = session.Settings();

  // Quiet: only the checks that did not pass, and the verdict.
  const auto step = [&](const CheckStep& s) {
    // The JSON event below is written whether or not the human line is.
    if (!quiet || s.verdict == CheckVerdict::Problem) {
      human << "  " << Mark(s.verdict) << " " << s.what;
      if (!s.detail.empty()) human << ": " << s.detail;
      human << "\n";
      human.flush();
    }
    if (options.json) {
      out << JsonObject::WithSchema()
                 .Text("event", "check")
                 .Text("code", s.code)
                 .Text("what", s.what)
                 .Text("verdict", CheckVerdictName(s.verdict))
                 .TextIfKnown("detail", s.detail)
                 .Close()
          << "\n";
      out.flush();
    }
  };
  const auto finish = [&](ExitStatus status, const char* outcome) {
    if (options.json) {
      out << JsonObject::WithSchema()
                 .Text("event", "ended")
                 .Text("outcome", outcome)
                 .Number("exitStatus", ToInt(status))
                 .Close()
          << "\n";
      out.flush();
    }
    return status;
  };

  if (options.verbosity == Verbosity::Verbose) human << "Settings: " << session.SettingsFile() << "\n";
  if (quiet) {
    // Nothing but problems and the verdict.
  } else if (settings.SerialActive != 0) {
    human << "Checking the serial port " << settings.ComPort << ":\n";
  } else {
    // The passcode is printed as it stands in the settings.
    human << "Checking the radio at " << settings.IpAddress << ", UDP port " << settings.UdpPort << ", passcode "
          << settings.Passcode << ":\n";
  }
  const std::vector<CheckStep> steps = CheckLink(settings);
  for (const CheckStep& s : steps) step(s);
  // The checks closed what they opened; the radio is asked over the link as a run opens it.
  if (!AllPassed(steps)) return finish(ExitStatus::LinkUnavailable, "link-unavailable");

  IdentifyReport report;
  JsonEvents json(out, SteadyClockSeconds, [&session] { return session.Health(); }, false);
  session.AddObserver(report);
  if (options.json) session.AddObserver(json);
  window.SetTimerHandler([&session](int timerId) { session.OnTimer(timerId); });
  InterruptWatch interrupt(session.Loop(), [&session] { session.Engine().StopByOperator("Interrupted by a signal"); });
  // Posting defers the identify until exec has started the loop; a signal that arrived before then
  // exits without asking the radio.
  session.Loop().Post([&] {
    if (interrupt.Interrupted()) {
      QCoreApplication::exit(0);
      return;
    }
    // options.file is passed even when it is empty, which is the case when no file was named.
    session.Engine().Identify(options.file);
  });
  // Blocks until OnRunEnded or the interrupt path calls exit.
  QCoreApplication::exec();
  window.EndCurrentLine();

  // Having no RunEnded means the loop ended without a run, as after an early signal; that case and
  // an operator stop both count as interrupted.
  if (!report.ended || report.ended->outcome == RunOutcome::Stopped) {
    return finish(ExitStatus::Interrupted, "stopped");
  }
  // IdentifyStep receives null when no RadioIdentified event came, and builds the radio's step
  // from that, the end event and the link's silence hint.
  step(IdentifyStep(report.identified ? &*report.identified : nullptr, *report.ended, session.Links().SilenceHint()));
  if (!report.identified) {
    // Without an identity, only a LinkUnavailable outcome maps to that status; every other outcome
    // counts as a communication failure.
    return report.ended->outcome == RunOutcome::LinkUnavailable
               ? finish(ExitStatus::LinkUnavailable, "link-unavailable")
               : finish(ExitStatus::CommFailure, "communication-failure");
  }
  const RadioIdentified& radio = *report.identified;
  // With no file there is nothing to match, so an answer from the radio is success.
  if (options.file.empty()) return finish(ExitStatus::Success, "identified");
  if (radio.matchesFile) {
    step({"the file " + options.file + " is for this radio", CheckVerdict::Ok, {}, kCheckFileModel});
    return finish(ExitStatus::Success, "identified");
  }
  // A file for another model is a Problem step with its own exit status, ModelMismatch.
  step({"the file " + options.file + " is for this radio", CheckVerdict::Problem,
        "the file's name gives another model number: an update would stop at the model check", kCheckFileModel});
  return finish(ExitStatus::ModelMismatch, "model-mismatch");
}

}  // namespace flash::cli
