// Test Connection in the Setup dialog against the simulated radio over a real
// pseudo-terminal: the steps and the radio's model, with the window's own
// session left as it was, and a dialog closed while the radio is being asked.

#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QSocketNotifier>
#include <filesystem>

#include "../link/serial/pty_pair.h"
#include "radio-sim/simulated_radio.h"
#include "ui/command_ids.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

class UiTestConnection : public UiFrameFixture {
 protected:
  // The simulated radio answers on the pty's far side; without it the line is silent.
  void StartRadio() {
    radio = std::make_unique<radio_sim::SimulatedRadio>(radio_sim::RadioConfig{});
    notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(pty.MasterFd()), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
      std::uint8_t buffer[512];
      const auto n = ::read(pty.MasterFd(), buffer, sizeof buffer);
      if (n <= 0) return;
      for (const auto& action : radio->OnSerialBytes({buffer, static_cast<std::size_t>(n)})) {
        if (action.kind == radio_sim::Action::Kind::Write) {
          pty.Send(std::string(action.bytes.begin(), action.bytes.end()));
        }
      }
    });
  }

  // The window was left holding the pty open, as after a run on it.
  void HoldPortInTheWindow() {
    Frame().Settings().ComPort = pty.SlavePath();
    ASSERT_TRUE(Frame().Links().OpenForRun());
    Frame().Settings().ComPort = "COM2";
  }

  ~UiTestConnection() override {
    notifier.reset();
    DestroyFrame();
  }

  flash::testing::PtyPair pty;
  std::unique_ptr<radio_sim::SimulatedRadio> radio;
  std::unique_ptr<QSocketNotifier> notifier;
};

TEST_F(UiTestConnection, ShowsEachStepAndTheRadiosModelAndChangesNothing) {
  StartRadio();
  HoldPortInTheWindow();
  Frame().Engine().Run().IgnoreErrors = 1;
  const std::string logBefore = Frame().RunLogs().LogText();
  std::vector<CheckStep> steps;
  std::optional<RadioIdentified> radioSeen;
  QString shown;
  ModalScript script;
  script.On<CSetupDlg>([&](CSetupDlg& dialog) {
    dialog.m_comboPort->setEditText(QString::fromStdString(pty.SlavePath()));
    dialog.TestButton()->click();
    // The dialog stays live while the radio is asked.
    EXPECT_TRUE(dialog.TestRunning());
    EXPECT_FALSE(dialog.TestButton()->isEnabled());
    EXPECT_TRUE(ProcessEventsUntil([&] { return !dialog.TestRunning(); }));
    steps = dialog.TestSteps();
    radioSeen = dialog.TestedRadio();
    shown = dialog.TestResultBox()->toPlainText();
    EXPECT_TRUE(dialog.TestButton()->isEnabled());
    dialog.CancelButton()->click();
  });
  Frame().OnCommand(ID_SETUP);
  ASSERT_TRUE(script.Done());

  const std::string port = pty.SlavePath();
  const std::pair<std::string, CheckVerdict> expected[] = {
      {"the port " + port + " exists", CheckVerdict::Ok},
      {"you may open it", CheckVerdict::Ok},
      {"no other program holds it", CheckVerdict::Ok},
      {"the radio asserts CTS (powered, cable handshaking)", CheckVerdict::Unknown},  // a pty cannot tell
      {"the radio answers", CheckVerdict::Ok},
  };
  ASSERT_EQ(steps.size(), std::size(expected)) << shown.toStdString();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].what, expected[i].first);
    EXPECT_EQ(steps[i].verdict, expected[i].second) << steps[i].what;
  }
  ASSERT_TRUE(radioSeen.has_value());
  EXPECT_EQ(radioSeen->modelCode, 730);
  EXPECT_EQ(radioSeen->dspVersion, 2101);
  EXPECT_TRUE(shown.contains("[ok] the radio answers: Model 730 (model code 730), DSP version 2.101"))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains("[unknown] the radio asserts CTS")) << shown.toStdString();
  // Only the version query went out.
  EXPECT_EQ(radio->PacketCount(), 1u);

  // The window's settings, error policy, run and files are as they were.
  EXPECT_EQ(Frame().Settings().ComPort, "COM2");
  EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, 1);
  EXPECT_EQ(Frame().Engine().Run().State, RunState::Idle);
  EXPECT_EQ(Frame().RunLogs().LogText(), logBefore);
  EXPECT_EQ(Frame().StatusPane(1)->text(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("update.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("comms.txt")));
  // The test let go of the port: the window's next run opens it.
  Frame().Settings().ComPort = port;
  EXPECT_TRUE(Frame().Links().OpenForRun()) << Frame().Links().OpenFailure();
}

TEST_F(UiTestConnection, ClosingTheDialogWhileTheRadioIsAskedStopsTheTest) {
  // No radio: the query goes unanswered.
  std::size_t stepsWhenClosed = 0;
  ModalScript script;
  script.On<CSetupDlg>([&](CSetupDlg& dialog) {
    dialog.m_comboPort->setEditText(QString::fromStdString(pty.SlavePath()));
    dialog.TestButton()->click();
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return dialog.TestResultBox()->toPlainText().contains("Asking the radio"); }));
    EXPECT_TRUE(dialog.TestRunning());
    EXPECT_EQ(pty.Receive(), "?V\r");
    stepsWhenClosed = dialog.TestSteps().size();
    dialog.OkButton()->click();
  });
  Frame().OnCommand(ID_SETUP);
  ASSERT_TRUE(script.Done());
  EXPECT_EQ(stepsWhenClosed, 4u);
  // The stopped test went with its dialog, its session with it: the port is free at once.
  Frame().Settings().ComPort = pty.SlavePath();
  EXPECT_TRUE(Frame().Links().OpenForRun()) << Frame().Links().OpenFailure();
}

}  // namespace
}  // namespace flash::ui::testing
