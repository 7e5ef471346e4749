// The window around a run, from the run's events: the progress bar beside
// the progress pane, the model pane emptied as a run starts, the log line of
// every run's end, and Stop's menu item.

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "ui/command_ids.h"
#include "ui/run_progress_bar.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

// The frame's progress bar on a clock the test moves.
class UiRunProgress : public UiFrameFixture {
 protected:
  // The constructor hands the frame's progress bar a clock that reads `seconds`, so a test sets
  // the time the bar sees by changing that field, and rates and time left come out the same on
  // every run.
  UiRunProgress() {
    Frame().ProgressBar()->SetClock([this] { return seconds; });
  }
  RunProgressBar& Bar() { return *Frame().ProgressBar(); }
  // A QProgressBar whose minimum and maximum are both 0 shows Qt's busy indicator instead of a
  // fill, so this is true exactly while the bar is waiting rather than counting.
  bool Busy() { return Bar().Bar()->minimum() == 0 && Bar().Bar()->maximum() == 0; }
  QString Text() { return Bar().Text()->text(); }

  // The time the bar's clock reports. Tests move it forward between progress events to set the
  // elapsed time the rate is worked from.
  double seconds = 100.0;
};

TEST_F(UiRunProgress, WaitsForTheRadioThenShowsPercentRateAndTimeLeft) {
  // A run's whole course is driven through the frame's observer. No engine runs, so each event
  // reaches the window just as the test orders it.
  RunObserver& events = Frame().RunEvents();
  Frame().RunLogs().SetStatus(kModelPane, "Model 730");
  EXPECT_TRUE(Bar().isHidden());

  // A Program run with 200 in its third field. The bar takes 200 as its maximum once it starts
  // counting.
  events.OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 200, 730});
  EXPECT_FALSE(Bar().isHidden());
  EXPECT_TRUE(Busy());
  EXPECT_EQ(Text(), "Waiting for the radio...");
  EXPECT_EQ(Frame().StatusPane(1)->text(), "");  // the last run's radio is not this one's
  events.OnProgress(RunProgress{0, 200, 3});     // the version query: still waiting
  EXPECT_TRUE(Busy());

  // Once the radio has answered, the bar leaves busy mode. It shows placeholders for rate and time
  // left until two progress samples give it an interval.
  events.OnRadioIdentified(RadioIdentified{730, "Model 730", 2101, true});
  EXPECT_FALSE(Busy());
  EXPECT_EQ(Text(), "0%  -- lines/s  --:-- left");
  // This first counted line is the start of the rate's interval.
  events.OnProgress(RunProgress{1, 200, 50});
  seconds += 10.0;
  events.OnProgress(RunProgress{101, 200, 5000});
  EXPECT_EQ(Bar().Bar()->maximum(), 200);
  EXPECT_EQ(Bar().Bar()->value(), 101);
  EXPECT_EQ(Text(), "50%  10.0 lines/s  0:10 left");
  // The engine's progress pane is the engine's alone.
  EXPECT_EQ(Frame().StatusPane(0)->text(), " ");

  // `Ended` builds a RunEnded with the given outcome. Any end of the run hides the bar again.
  events.OnRunEnded(Ended(RunOutcome::Success));
  EXPECT_TRUE(Bar().isHidden());
}

TEST_F(UiRunProgress, FirstLineEndsTheWaitWhenRepliesAreNotAwaited) {
  Frame().RunEvents().OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 4, 730});
  Frame().RunEvents().OnProgress(RunProgress{1, 4, 20});
  EXPECT_FALSE(Busy());
  EXPECT_EQ(Text(), "25%  -- lines/s  --:-- left");
  // More lines than counted: the bar stays full.
  Frame().RunEvents().OnProgress(RunProgress{6, 4, 80});
  // The value is held at the maximum of 4, and the text stays at 100% rather than 150%.
  EXPECT_EQ(Bar().Bar()->value(), 4);
  EXPECT_EQ(Text(), "100%  -- lines/s  --:-- left");
}

// A Query run leaves the window alone. The bar never shows, the model pane keeps the earlier model
// even though another radio was identified, and even a communication failure adds nothing to the
// log.
TEST_F(UiRunProgress, IdentifyExchangesAreNotRunsOfTheWindow) {
  Frame().RunLogs().SetStatus(kModelPane, "Model 730");
  Frame().RunEvents().OnRunStarted(RunStarted{RunMode::Query, "", 0, 0});
  Frame().RunEvents().OnRadioIdentified(RadioIdentified{720, "Model 720", 2101, false});
  Frame().RunEvents().OnRunEnded(Ended(RunOutcome::CommunicationFailure, RunMode::Query));
  EXPECT_TRUE(Bar().isHidden());
  EXPECT_EQ(Frame().StatusPane(1)->text(), "Model 730");
  EXPECT_EQ(Frame().RunLogs().LogText(), "");
}

using UiRunEnd = UiFrameFixture;

// One row for each way a run can end: the log line the window adds.
TEST_F(UiRunEnd, EveryRunLeavesOneLineInTheLog) {
  // Each case pairs one RunEnded with whether the radio was heard, and lists the fragments its log
  // line must contain.
  struct Case {
    const char* what;
    RunEnded ended;
    bool radioHeard;
    std::vector<const char*> says;  // parts of the line, in order
  };
  // The helpers below fill in only the RunEnded fields that matter to each outcome. Every other
  // field keeps what `Ended` gives it.
  const auto ended = [](RunOutcome outcome, RunMode mode = RunMode::Program) { return Ended(outcome, mode); };
  const auto failed = [&](int givenUp, bool checksums, bool outOfStep, RunMode mode) {
    RunEnded e = ended(RunOutcome::Failed, mode);
    e.linesGivenUp = givenUp;
    e.fileChecksumErrors = checksums;
    e.outOfStep = outOfStep;
    return e;
  };
  const auto comm = [&](int line, int sends, std::string reason) {
    RunEnded e = ended(RunOutcome::CommunicationFailure);
    e.line = line;
    e.sends = sends;
    e.reason = std::move(reason);
    return e;
  };
  const auto withLine = [&](RunOutcome outcome, int line, std::string reason, RunMode mode = RunMode::Program) {
    RunEnded e = ended(outcome, mode);
    e.line = line;
    e.reason = std::move(reason);
    return e;
  };
  // An end this window has no words of its own for (one added to the engine later).
  RunEnded unknown = ended(static_cast<RunOutcome>(200));
  // The reason must still reach the log, within the generic "did not succeed" wording, as the case
  // below expects.
  unknown.reason = "3 answers were missing";
  RunEnded mismatch = ended(RunOutcome::ModelMismatch);
  // The file's model and the radio's model, which the mismatch line names in that order.
  mismatch.fileModel = 730;
  mismatch.radioModel = 720;

  // Each row drives the whole run cycle below. The parts are checked in order, not for the whole
  // line, so wording between them can change.
  const Case cases[] = {
      {"update succeeded", ended(RunOutcome::Success), true,
       {"The update succeeded: the radio confirmed every line of the file."}},
      {"verify succeeded", ended(RunOutcome::Success, RunMode::Verify), true,
       {"The verify succeeded: the radio's flash memory matches the file."}},
      {"an end it does not know", unknown, true,
       {"The update did not succeed (", "): 3 answers were missing.", "Verify the radio (Verify Program)"}},
      {"update failed", failed(2, false, false, RunMode::Program), true,
       {"The update failed", "2 lines were given up", "Verify the radio (Verify Program), or update it again."}},
      {"verify failed, out of step", failed(0, false, true, RunMode::Verify), true,
       {"The verify failed", "answers fell out of step", "Update the radio again, then verify it."}},
      {"file checksum errors", failed(1, true, false, RunMode::Program), true,
       {"1 line was given up", "checksum errors", "Get an undamaged copy of the file"}},
      {"radio went quiet mid-file", comm(120, 7, "the radio did not answer"), true,
       {"Communication with the radio failed at line 120 of the file", "after 7 sendings",
        "(the radio did not answer)", "switched on, the cable, and the port",
        "may not work until it is updated again"}},
      {"silent radio", comm(0, 1, "no answer to the version query"), false,
       {"before the first line of the file", "after 1 sending", "never answered",
        "likely causes on this link are listed above"}},
      {"answered, then silent before the first line", comm(0, 2, "the radio did not answer"), true,
       {"before the first line of the file", "switched on, the cable, and the port"}},
      {"model mismatch", mismatch, true,
       {"for model 730", "radio is model 720", "Choose the file made for your radio."}},
      {"file refused at a line", withLine(RunOutcome::FileRefused, 12, "is longer than 254 characters"), false,
       {"refused: line 12 is longer than 254 characters.", "Nothing was sent to the radio."}},
      {"file refused as a whole", withLine(RunOutcome::FileRefused, 0, "holds no data record"), false,
       {"refused: the file holds no data record.", "Nothing was sent"}},
      {"file not opened", withLine(RunOutcome::FileRefused, 0, "the file cannot be opened"), false,
       {"refused: the file cannot be opened.", "Choose the file again"}},
      {"link unavailable", withLine(RunOutcome::LinkUnavailable, 0, "COM9 (/dev/ttyS8): permission denied"), false,
       {"could not be opened: COM9 (/dev/ttyS8): permission denied.", "Check the link in Settings > Setup..."}},
      {"not judged", ended(RunOutcome::NotJudged), true,
       {"Error checking was off, so whether the update worked cannot be judged.", "Turn error checking on"}},
      {"stopped mid-update", withLine(RunOutcome::Stopped, 40, "Stopped by the operator"), true,
       {"The update was stopped at line 40 of the file (Stopped by the operator).",
        "The radio may not work until it is updated again."}},
      {"stopped verify", withLine(RunOutcome::Stopped, 0, "Stopped by the operator", RunMode::Verify), true,
       {"The verify was stopped before the first line of the file", "changes nothing in the radio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a log holding one known line. This lets the check below find exactly
    // what the run's end appended after it.
    Frame().RunLogs().ClearLog();
    Frame().RunLogs().AppendLog(" Close File\r\n");
    RunObserver& events = Frame().RunEvents();
    events.OnRunStarted(RunStarted{c.ended.mode, "/x/730.ruf", 10, 730});
    // A timed answer is how the window learns the radio was heard. Without one, the "silent radio"
    // row expects the words "never answered" instead of advice about the cable and port.
    if (c.radioHeard) events.OnAnswerTimed(AnswerTimed{40});
    events.OnRunEnded(c.ended);
    const std::string log = Frame().RunLogs().LogText();
    // `rfind` from position 0 tests for a prefix. The new line must follow the seeded one directly
    // and begin with a space, as the seeded line does.
    ASSERT_EQ(log.rfind(" Close File\r\n ", 0), 0u) << log;
    const std::string line = log.substr(std::string(" Close File\r\n").size());
    // One line, ended as the log's lines are.
    EXPECT_EQ(line.find("\r\n"), line.size() - 2) << line;
    std::size_t at = 0;
    for (const char* part : c.says) {
      // Each part is searched from where the previous one was found. Since `at` moves to the start
      // of a match, not its end, adjacent parts may overlap.
      const std::size_t found = line.find(part, at);
      EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in: " << line;
      // A missing part is reported but leaves `at` where it was, so the later parts are still
      // checked in the same case.
      if (found != std::string::npos) at = found;
    }
    // The log pane is compared only after posted events are delivered, so its copy of the log is
    // expected to arrive through the event queue. `LogPaneText` gives the pane's form of the raw
    // log.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Frame().LogPane()->toPlainText(), LogPaneText(log));
  }
}

using UiStop = UiFrameFixture;

// The Stop command's action is checked for its label, its place in the first menu, its key
// binding, and its state with no run under way.
TEST_F(UiStop, IsAnItemOfProcessBoundToEscapeAndGreyedWithoutARun) {
  QAction* stop = Frame().CommandAction(ID_STOP_RUN);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->text(), "&Stop\tEsc");
  const QList<QAction*> items = Frame().Menu(0)->actions();
  // Stop sits directly after Verify Program in that menu.
  EXPECT_EQ(items.indexOf(stop), items.indexOf(Frame().CommandAction(ID_VERIFY_PROGRAM)) + 1);
  // The key works with the menu closed: the window holds the action.
  EXPECT_EQ(stop->shortcut(), QKeySequence(Qt::Key_Escape));
  // A window-wide shortcut on an action the frame itself holds fires from anywhere in the window,
  // not only from the open menu.
  EXPECT_EQ(stop->shortcutContext(), Qt::WindowShortcut);
  EXPECT_TRUE(Frame().actions().contains(stop));
  // The command table and the QAction must agree that Stop is disabled when no run is active.
  EXPECT_FALSE(ItemEnabled(ID_STOP_RUN));
  EXPECT_FALSE(stop->isEnabled());
  // Greyed, it asks nothing.
  ModalScript none;
  // Sending the command while it is disabled must neither create the stop question nor open any
  // modal dialog. The script registers no handlers, so any dialog would appear in `Unexpected`.
  Frame().OnCommand(ID_STOP_RUN);
  EXPECT_EQ(Frame().StopQuestion(), nullptr);
  EXPECT_TRUE(none.Unexpected().empty());
}

}  // namespace
}  // namespace flash::ui::testing
