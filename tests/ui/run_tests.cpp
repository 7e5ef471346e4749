// Whole runs through the window: the menu command starts the run, the file
// dialog is answered by the test, the engine talks over a real
// pseudo-terminal to the simulated radio's core, and the result dialog is
// closed from a timer while its event loop runs.

#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "../link/serial/pty_pair.h"
#include "radio-sim/simulated_radio.h"
#include "ruf_samples.h"
#include "ui/command_ids.h"
#include "ui/dialog_look.h"
#include "ui/result_dlg.h"
#include "ui/frame_services.h"
#include "ui/run_progress_bar.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

class UiRun : public UiFrameFixture {
 protected:
  void StartRadio(radio_sim::RadioConfig config = {}) {
    radio = std::make_unique<radio_sim::SimulatedRadio>(config);
    Frame().Settings().SerialActive = 1;
    Frame().Settings().EthernetActive = 0;
    Frame().Settings().ComPort = pty.SlavePath();
    Frame().Engine().Run().IgnoreErrors = 0;
    notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(pty.MasterFd()), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
      std::uint8_t buffer[512];
      const auto n = ::read(pty.MasterFd(), buffer, sizeof buffer);
      if (n <= 0) return;
      bytesFromUpdater += static_cast<std::size_t>(n);
      if (answersLeft && *answersLeft <= 0) {
        held.insert(held.end(), buffer, buffer + n);
        return;
      }
      Answer({buffer, static_cast<std::size_t>(n)});
    });
  }

  // The radio answers at once: pauses are left out.
  void Answer(std::span<const std::uint8_t> bytes) {
    for (const auto& action : radio->OnSerialBytes(bytes)) {
      if (action.kind == radio_sim::Action::Kind::Write) {
        pty.Send(std::string(action.bytes.begin(), action.bytes.end()));
        if (answersLeft) --*answersLeft;
      }
    }
  }

  // After this many answers the radio holds what it receives, unanswered, until resumed.
  void PauseRadioAfter(int answers) { answersLeft = answers; }
  void ResumeRadio() {
    answersLeft.reset();
    const std::vector<std::uint8_t> bytes = std::move(held);
    held.clear();
    if (!bytes.empty()) Answer(bytes);
  }
  // Starts an update of kIntelHexFile that stops for want of an answer once the
  // radio has given `answers`, with a packet of the file sent and unanswered.
  void StartUpdateThatWaits(int answers) {
    PauseRadioAfter(answers);
    fileToChoose = dir.Write("730_test.ruf", flash::testing::kIntelHexFile);
    Frame().OnCommand(ID_UPDATE_RADIO);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return !held.empty() && Frame().Engine().Run().State == RunState::Streaming && !Frame().Engine().Run().Holding;
    }));
  }

  // Starts a run from the menu and waits for it to end, closing the result
  // dialog on the way; returns the dialog's caption (empty: none came up).
  QString RunFromMenu(int commandId, const std::string& content) {
    fileToChoose = dir.Write("730_test.ruf", content);
    QString caption;
    ModalScript script;
    script.On<CResultDlg>([&](CResultDlg& dialog) {
      caption = dialog.windowTitle();
      dialog.OkButton()->click();
    });
    Frame().CommandAction(commandId)->trigger();
    // The run is under way: its commands and the close box are shut.
    EXPECT_EQ(Frame().Engine().Run().Busy, 1);
    EXPECT_FALSE(ItemEnabled(ID_UPDATE_RADIO));
    EXPECT_FALSE(ItemEnabled(ID_APP_EXIT));
    EXPECT_TRUE(ItemEnabled(ID_SETUP));
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(ProcessEventsUntil([&] { return script.Done() && Frame().Engine().Run().State == RunState::Idle; }));
    EXPECT_TRUE(script.Unexpected().empty());
    return caption;
  }

  ~UiRun() override {
    notifier.reset();
    DestroyFrame();
  }

  flash::testing::PtyPair pty;
  std::unique_ptr<radio_sim::SimulatedRadio> radio;
  std::unique_ptr<QSocketNotifier> notifier;
  std::optional<int> answersLeft;   // unset: the radio always answers
  std::vector<std::uint8_t> held;   // received while paused
  std::size_t bytesFromUpdater = 0;
};

TEST_F(UiRun, UpdateThenVerifyThroughTheMenu) {
  StartRadio();
  Frame().show();
  EXPECT_EQ(RunFromMenu(ID_UPDATE_RADIO, flash::testing::kIntelHexFile), "Flash Update");
  EXPECT_TRUE(radio->Flash().Matches(0x10100, flash::testing::kIntelHexData));
  EXPECT_EQ(Frame().Engine().Run().Busy, 0);
  EXPECT_TRUE(ItemEnabled(ID_UPDATE_RADIO));
  EXPECT_EQ(Frame().StatusPane(1)->text(), "Model 730");
  EXPECT_EQ(Frame().StatusPane(2)->text(), "Program Flash");
  const QString log = Frame().LogPane()->toPlainText();
  EXPECT_EQ(log, LogPaneText(Frame().RunLogs().LogText()));
  EXPECT_TRUE(log.contains("Lines Processed in")) << log.toStdString();
  EXPECT_TRUE(log.contains("\n The update succeeded: the radio confirmed every line of the file.\n")) << log.toStdString();
  EXPECT_TRUE(Frame().LogPane()->isVisible());
  EXPECT_FALSE(Frame().ShowBitmap());
  EXPECT_TRUE(std::filesystem::exists(dir.File("comms.txt")));

  EXPECT_EQ(RunFromMenu(ID_VERIFY_PROGRAM, flash::testing::kIntelHexFile), "Flash Verification");
  EXPECT_EQ(Frame().StatusPane(2)->text(), "");
  // The run over, the window closes.
  EXPECT_TRUE(Frame().close());
}

// With "Verify After Update" on, the update is followed by a verify pass over
// the same file, and the result dialog is the update's.
TEST_F(UiRun, VerifyAfterUpdateComparesTheFlashBeforeTheVerdict) {
  StartRadio();
  Frame().Engine().Run().VerifyAfter = VerifyAfterUpdate::Always;
  EXPECT_EQ(RunFromMenu(ID_UPDATE_RADIO, flash::testing::kIntelHexFile), "Flash Update");
  std::size_t programmed = 0;
  std::size_t verified = 0;
  for (const auto& entry : radio->GetTranscript().Entries()) {
    programmed += entry.kind == "program" ? 1U : 0U;
    verified += entry.kind == "verify" ? 1U : 0U;
  }
  EXPECT_GT(programmed, 0u);
  EXPECT_EQ(verified, programmed);
  const QString log = Frame().LogPane()->toPlainText();
  EXPECT_TRUE(log.contains("Verify after update: the radio is now verified against the same file.")) << log.toStdString();
  EXPECT_TRUE(log.contains("as the verify pass after it found")) << log.toStdString();
  EXPECT_EQ(Frame().StatusPane(2)->text(), "Program Flash");
}

// A radio whose every answer comes twice: each pass has answers no packet
// owed, so not even the verify pass can confirm the update.
TEST_F(UiRun, AnUpdateThatCannotBeConfirmedEndsInTheFailureDialog) {
  radio_sim::RadioConfig config;
  for (std::uint64_t packet = 1; packet <= 100; ++packet) config.faults.twice.insert(packet);
  StartRadio(config);
  EXPECT_EQ(RunFromMenu(ID_UPDATE_RADIO, flash::testing::kIntelHexFile), "Dialog");
  const QString log = Frame().LogPane()->toPlainText();
  EXPECT_TRUE(log.contains("The update is not confirmed: the radio sent")) << log.toStdString();
  EXPECT_TRUE(log.contains("in the verify pass that followed")) << log.toStdString();
}

TEST_F(UiRun, ModelMismatchIsReportedInAMessageBox) {
  radio_sim::RadioConfig config;
  config.modelCode = 720;
  StartRadio(config);
  fileToChoose = dir.Write("730_test.ruf", flash::testing::kIntelHexFile);
  QString caption;
  QString text;
  ModalScript script;
  script.OkMessageBox(&caption, &text);
  Frame().OnCommand(ID_UPDATE_RADIO);
  ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done() && Frame().Engine().Run().State == RunState::Idle; }));
  EXPECT_EQ(caption, ProgramName());
  EXPECT_FALSE(text.isEmpty());
  EXPECT_EQ(Frame().Engine().Run().Busy, 0);
  EXPECT_TRUE(ItemEnabled(ID_UPDATE_RADIO));
}

TEST_F(UiRun, StopDeclinedLetsTheRunGoOn) {
  StartRadio();
  StartUpdateThatWaits(3);
  EXPECT_TRUE(ItemEnabled(ID_STOP_RUN));
  QString text;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QAccessible::Role role = QAccessible::NoRole;
  ModalScript script;
  script.On<QMessageBox>([&](QMessageBox& box) {
    text = box.text();
    defaultButton = box.standardButton(box.defaultButton());
    role = QAccessible::queryAccessibleInterface(&box)->role();
    box.button(QMessageBox::No)->click();
  });
  Frame().CommandAction(ID_STOP_RUN)->trigger();
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(text.contains("the radio may not work until it is updated again")) << text.toStdString();
  EXPECT_EQ(defaultButton, QMessageBox::No);
  // A screen reader reads the question out as it opens.
  EXPECT_EQ(role, QAccessible::AlertMessage);
  EXPECT_EQ(Frame().Engine().Run().Busy, 1);
  EXPECT_EQ(Frame().Engine().Run().State, RunState::Streaming);
  EXPECT_TRUE(Frame().RunLogs().CommsLogOpen());
  EXPECT_FALSE(Frame().ProgressBar()->isHidden());

  // The radio answers again, and the update ends as it would have.
  QString caption;
  ModalScript result;
  result.On<CResultDlg>([&](CResultDlg& dialog) {
    caption = dialog.windowTitle();
    dialog.OkButton()->click();
  });
  ResumeRadio();
  ASSERT_TRUE(ProcessEventsUntil([&] { return result.Done() && Frame().Engine().Run().State == RunState::Idle; }));
  EXPECT_EQ(caption, "Flash Update");
  EXPECT_TRUE(radio->Flash().Matches(0x10100, flash::testing::kIntelHexData));
  EXPECT_TRUE(Frame().ProgressBar()->isHidden());
}

TEST_F(UiRun, StopConfirmedEndsTheRunWithoutAResultDialog) {
  StartRadio();
  StartUpdateThatWaits(3);
  const int line = Frame().Engine().Run().FileLine;
  ASSERT_GT(line, 0);
  ModalScript script;
  script.On<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
  Frame().CommandAction(ID_STOP_RUN)->trigger();
  // Over as the call returns: no result dialog came up, nothing is left to send.
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(script.Unexpected().empty());
  EXPECT_EQ(Frame().Engine().Run().Busy, 0);
  EXPECT_EQ(Frame().Engine().Run().State, RunState::Idle);
  for (const int timer : {TIMER_RESPONSE, TIMER_VERSION, TIMER_SETTLE}) {
    EXPECT_FALSE(Frame().Services().TimerRunning(timer)) << timer;
  }
  EXPECT_FALSE(Frame().RunLogs().CommsLogOpen());
  const std::string comms = flash::testing::ReadFileBytes(dir.File("comms.txt"));
  EXPECT_NE(comms.find("run stopped  Stopped by the operator"), std::string::npos) << comms;
  EXPECT_NE(Frame().RunLogs().LogText().find("The update was stopped at line " + std::to_string(line) +
                                             " of the file (Stopped by the operator)."),
            std::string::npos)
      << Frame().RunLogs().LogText();
  EXPECT_TRUE(Frame().ProgressBar()->isHidden());
  EXPECT_FALSE(ItemEnabled(ID_STOP_RUN));
  EXPECT_TRUE(ItemEnabled(ID_UPDATE_RADIO));

  // The answer to the last packet arrives late and moves nothing. A reply
  // outside a run is only traced where a communication log is open: one is
  // opened here so that the test sees when the window has read the answer.
  const std::size_t sent = bytesFromUpdater;
  const std::string logBefore = Frame().RunLogs().LogText();
  Frame().RunLogs().OpenCommsLog();
  ResumeRadio();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return flash::testing::ReadFileBytes(dir.File("comms.txt")).find(" R> ") != std::string::npos; }));
  EXPECT_EQ(bytesFromUpdater, sent);
  EXPECT_EQ(Frame().RunLogs().LogText(), logBefore);
  EXPECT_EQ(Frame().Engine().Run().State, RunState::Idle);
  EXPECT_EQ(Frame().Engine().Run().Busy, 0);
  for (const int timer : {TIMER_RESPONSE, TIMER_VERSION, TIMER_SETTLE}) {
    EXPECT_FALSE(Frame().Services().TimerRunning(timer)) << timer;
  }
  Frame().RunLogs().CloseCommsLog();
}

TEST_F(UiRun, StopQuestionGoesAwayWhenTheRunEndsFirst) {
  StartRadio();
  StartUpdateThatWaits(3);
  QString caption;
  ModalScript script;
  // While the question is open, the radio answers again and the run ends.
  script.On<QMessageBox>([this](QMessageBox&) { ResumeRadio(); });
  script.On<CResultDlg>([&](CResultDlg& dialog) {
    caption = dialog.windowTitle();
    dialog.OkButton()->click();
  });
  Frame().OnCommand(ID_STOP_RUN);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(script.Unexpected().empty());
  EXPECT_EQ(Frame().StopQuestion(), nullptr);
  EXPECT_EQ(caption, "Flash Update");
  EXPECT_TRUE(radio->Flash().Matches(0x10100, flash::testing::kIntelHexData));
  EXPECT_EQ(Frame().RunLogs().LogText().find("stopped"), std::string::npos);
}

}  // namespace
}  // namespace flash::ui::testing
