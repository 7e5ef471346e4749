// The window program as a whole: the first start (no update.ini yet),
// commands from a second start of the real program, and the program's end by
// a signal or with the desktop session. The real program runs as a child
// process on the offscreen platform.

#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QWindow>
#include <filesystem>

#include "../link/serial/pty_pair.h"
#include "ruf_samples.h"
#include "ui/command_channel.h"
#include "engine/flash_run.h"
#include "ui/setup_dlg.h"
#include "ui/update_app.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

constexpr const char* kCheckedSettings = "[SERIAL INTERFACE]\nCOMPORT=COM7\nSTOP ON ERRORS=0\n";

// The real program, with its per-user socket in the test's folder.
class UiProgram : public UiFrameFixture {
 protected:
  struct Ended {
    int exitCode = -1;
    QString errors;
  };

  // The socket name the program finds through XDG_RUNTIME_DIR.
  QString SocketName() const { return QString::fromStdString(dir.File("flash-updater.commands")); }

  void StartProgram(QProcess& child, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.Path().string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(dir.Path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Its leak check passes over fontconfig's caches, as this process's does.
    environment.insert("LSAN_OPTIONS", QString::fromStdString("suppressions=" +
                                                              dir.Write("lsan.supp", "leak:libfontconfig.so\n")));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(QString::fromStdString(dir.Path().string()));
    // The window's own option: update.ini here, whether or not it exists yet.
    child.start(QStringLiteral(FLASH_UPDATER_PATH), QStringList{"--config", QString::fromStdString(dir.File("update.ini"))} + arguments);
    ASSERT_TRUE(child.waitForStarted());
  }

  // Waits with this process's event loop turning: a window under test here
  // has to answer the child.
  Ended WaitForEnd(QProcess& child) {
    EXPECT_TRUE(ProcessEventsUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    return {child.exitCode(), QString::fromLocal8Bit(child.readAllStandardError())};
  }

  // Until the child's window takes connections on its socket: it is up, and
  // its signals are handled.
  bool WaitUntilWindowAnswers(const QProcess& child) {
    QElapsedTimer clock;
    clock.start();
    while (child.state() == QProcess::Running && clock.elapsed() < 60000) {
      QLocalSocket probe;
      probe.connectToServer(SocketName());
      if (probe.waitForConnected(100)) return true;
      ProcessEventsFor(20);
    }
    return false;
  }

  Ended RunProgram(const QStringList& arguments) {
    QProcess child;
    StartProgram(child, arguments);
    return WaitForEnd(child);
  }
};

using UiFirstStart = UiFrameFixture;

TEST_F(UiFirstStart, SetupOpensOverTheWindowAndOkTurnsCheckingOnAndWritesTheFile) {
  struct Case {
    QStringList arguments;
    bool ok;
    int ignoreErrors;  // after the dialog
  };
  const Case cases[] = {
      {{"flash-updater"}, true, 0},
      {{"flash-updater"}, false, kDefaultIgnoreErrors},
      // update.ini keeps the operator's choice; the argument still turns checking off for this run.
      {{"flash-updater", "x"}, true, 1},
      {{"flash-updater", "x"}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.arguments.join(' ').toStdString() << (c.ok ? " OK" : " Cancel"));
    std::filesystem::remove(dir.File("update.ini"));
    CUpdateApp app(c.arguments, Options());
    bool windowUp = false;
    bool boxChecked = false;
    ModalScript script;
    script.On<CSetupDlg>([&](CSetupDlg& dialog) {
      windowUp = app.MainFrame()->isVisible();
      boxChecked = dialog.StopOnErrorsBox()->isChecked();
      dialog.m_comboPort->setEditText("/dev/ttyUSB4");
      (c.ok ? dialog.OkButton() : dialog.CancelButton())->click();
    });
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done(); }));
    EXPECT_TRUE(script.Unexpected().empty());
    EXPECT_TRUE(windowUp);
    EXPECT_TRUE(boxChecked);
    EXPECT_EQ(app.MainFrame()->Engine().Run().IgnoreErrors, c.ignoreErrors);
    // OK keeps the choice at once, with the window still open; Cancel writes nothing yet.
    ASSERT_EQ(std::filesystem::exists(dir.File("update.ini")), c.ok);
    if (c.ok) {
      CommSettings stored;
      int ignoreErrors = -1;
      LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
      EXPECT_EQ(ignoreErrors, 0);
      EXPECT_EQ(stored.ComPort, "/dev/ttyUSB4");
    } else {
      CommSettings defaults;
      EXPECT_EQ(app.MainFrame()->Settings(), defaults);
    }
  }
}

TEST_F(UiFirstStart, SetupStaysClosedWhenUpdateIniExists) {
  WriteSettings("[SERIAL INTERFACE]\nCOMPORT=COM2\n");
  CUpdateApp app({"flash-updater"}, Options());
  ASSERT_TRUE(app.InitInstance());
  // Nothing waits to open: the start-up is over as InitInstance returns.
  EXPECT_FALSE(app.FirstStartPending());
  EXPECT_EQ(app.MainFrame()->Engine().Run().IgnoreErrors, kDefaultIgnoreErrors);
  ASSERT_TRUE(ProcessEventsUntil([&] { return app.MainFrame()->windowHandle()->isExposed(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Notes, as each Setup dialog shows, whether the main window was already on
// the screen then.
class SetupShowWatch : public QObject {
 public:
  explicit SetupShowWatch(const CUpdateApp& app) : app_(app) { qApp->installEventFilter(this); }
  ~SetupShowWatch() override { qApp->removeEventFilter(this); }
  int shown = 0;
  int overAWindowOnTheScreen = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && dynamic_cast<CSetupDlg*>(watched) != nullptr) {
      ++shown;
      const QWindow* window = app_.MainFrame()->windowHandle();
      if (window != nullptr && window->isExposed()) ++overAWindowOnTheScreen;
    }
    return false;
  }

 private:
  const CUpdateApp& app_;
};

// Started again and again from an empty folder, the window shows Setup every
// time, and only over a window the window system has already put on the
// screen: a dialog shown before its owner is there can end up behind it.
TEST(UiFirstStartRepeated, SetupComesUpOverTheShownWindowEveryTime) {
  EnsureApp();
  constexpr int kStarts = 25;
  for (int start = 0; start < kStarts; ++start) {
    SCOPED_TRACE(start);
    flash::testing::TempDir empty;
    CUpdateApp app({"flash-updater"}, FrameOptions{empty.File("update.ini"), empty.File("comms.txt")});
    SetupShowWatch watch(app);
    bool ownedByTheWindow = false;
    bool modal = false;
    ModalScript script;
    script.On<CSetupDlg>([&](CSetupDlg& dialog) {
      ownedByTheWindow = dialog.parentWidget() == app.MainFrame() &&
                         dialog.windowHandle()->transientParent() == app.MainFrame()->windowHandle();
      modal = dialog.isModal() && dialog.isVisible();
      dialog.CancelButton()->click();
    });
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.FirstStartPending());
    ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done() && !app.FirstStartPending(); }));
    EXPECT_TRUE(script.Unexpected().empty());
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.overAWindowOnTheScreen, 1);
    EXPECT_TRUE(ownedByTheWindow);
    EXPECT_TRUE(modal);
  }
}

using UiCommandsFromOutside = UiProgram;

TEST_F(UiCommandsFromOutside, SecondStartHandsTheCommandToTheWindowsOnCommand) {
  WriteSettings(kCheckedSettings);
  CUpdateApp app({"flash-updater"}, Options());
  ASSERT_TRUE(app.InitInstance());
  ASSERT_TRUE(app.ServeCommands(SocketName()));
  // A second window leaves the commands to the first.
  CUpdateApp second({"flash-updater"}, Options());
  ASSERT_TRUE(second.InitInstance());
  EXPECT_FALSE(second.ServeCommands(SocketName()));

  CMainFrame& window = *app.MainFrame();
  int asked = 0;
  window.SetFileChooser([&](const OpenFileRequest&) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  struct Case {
    const char* what;
    QStringList arguments;
    int busy;
    int ignoreErrors;  // afterwards
    int fileRequests;  // so far
    RunMode mode;
  };
  const Case cases[] = {
      {"error checking off", {"--command", "32778"}, 0, 1, 0, RunMode::Program},
      {"and on again", {"--command=32778"}, 0, 0, 0, RunMode::Program},
      {"testing mode asks for a file", {"--command", "32784"}, 0, 0, 1, RunMode::Testing},
      {"query mode", {"--command", "32770"}, 0, 0, 1, RunMode::Query},
      {"testing mode is disabled during a run", {"--command", "32784"}, 1, 0, 1, RunMode::Query},
      {"other arguments beside it change nothing", {"x", "--command", "32778"}, 0, 1, 1, RunMode::Query},
  };
  int delivered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.Engine().Run().Busy = c.busy;
    const Ended ended = RunProgram(c.arguments);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors.toStdString();
    // Carried out as the window's loop turns after the answer, a disabled one too.
    ++delivered;
    ASSERT_TRUE(ProcessEventsUntil([&] { return app.CommandsCarriedOut() == delivered; }));
    EXPECT_EQ(window.Engine().Run().IgnoreErrors, c.ignoreErrors);
    EXPECT_EQ(asked, c.fileRequests);
    EXPECT_EQ(window.Engine().Run().Mode, c.mode);
  }
  window.Engine().Run().Busy = 0;
}

TEST_F(UiCommandsFromOutside, SecondStartWithoutAWindowOrWithABadCommandFails) {
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {{"--command", "32778"}, 1, "no flash-updater window"},
      {{"--command=32784"}, 1, "no flash-updater window"},
      {{"--command", "32768"}, 64, "\"32768\" is not a command the window takes"},
      {{"--command"}, 64, "--command needs a command number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Ended ended = RunProgram(c.arguments);
    EXPECT_EQ(ended.exitCode, c.exitCode);
    EXPECT_TRUE(ended.errors.contains(c.says)) << ended.errors.toStdString();
  }
  // It made no window and wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(dir.File("update.ini")));
}

using UiProgramEnd = UiProgram;

TEST_F(UiProgramEnd, SignalClosesTheWindowAndWritesUpdateIni) {
  struct Case {
    const char* what;
    const char* settings;  // nullptr: none, a first start with its Setup dialog open
    int signal;
    const char* comPort;
    int ignoreErrors;
  };
  const Case cases[] = {
      {"SIGTERM", "[SERIAL INTERFACE]\nCOMPORT=COM7\nSTOP ON ERRORS=0\n", SIGTERM, "COM7", 0},
      {"SIGINT at a first start", nullptr, SIGINT, kDefaultComPort, kDefaultIgnoreErrors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.File("update.ini"));
    if (c.settings != nullptr) WriteSettings(c.settings);
    QProcess child;
    StartProgram(child, {});
    ASSERT_TRUE(WaitUntilWindowAnswers(child)) << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), c.signal);
    const Ended ended = WaitForEnd(child);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors.toStdString();
    // Written by the program as it ended: every section is there now.
    const std::string text = flash::testing::ReadFileBytes(dir.File("update.ini"));
    EXPECT_NE(text.find("[ETHERNET INTERFACE]"), std::string::npos) << text;
    CommSettings stored;
    int ignoreErrors = -1;
    LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
    EXPECT_EQ(stored.ComPort, c.comPort);
    EXPECT_EQ(ignoreErrors, c.ignoreErrors);
  }
}

TEST_F(UiProgramEnd, RunUnderWayIsStoppedBeforeTheProgramEnds) {
  struct Case {
    const char* what;
    bool sessionEnd;  // SaveForSessionEnd, else CloseForShutdown
  };
  const Case cases[] = {{"signal or loop's end", false}, {"desktop session ends", true}};
  const auto storedAddress = [this] {
    CommSettings stored;
    int ignoreErrors = -1;
    LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
    return stored.IpAddress;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flash::testing::PtyPair silentRadio;
    WriteSettings("[SERIAL INTERFACE]\nCOMPORT=" + silentRadio.SlavePath() + "\nSTOP ON ERRORS=0\n");
    {
      CUpdateApp app({"flash-updater"}, Options());
      ASSERT_TRUE(app.InitInstance());
      CMainFrame& window = *app.MainFrame();
      window.Settings().IpAddress = "10.1.2.3";  // changed in Setup, say
      const std::string file = dir.Write("730_test.ruf", flash::testing::kIntelHexFile);
      window.SetFileChooser([&](const OpenFileRequest&) -> std::optional<std::string> { return file; });
      window.OnCommand(ID_UPDATE_RADIO);
      ASSERT_TRUE(window.Engine().RunActive());
      EXPECT_FALSE(window.close());  // the close box is refused meanwhile

      if (c.sessionEnd) {
        app.SaveForSessionEnd();
      } else {
        app.CloseForShutdown("Stopped for the test");
      }
      EXPECT_FALSE(window.Engine().RunActive());
      EXPECT_EQ(window.Engine().Run().Busy, 0);
      EXPECT_FALSE(window.RunLogs().CommsLogOpen());
      EXPECT_EQ(window.isVisible(), c.sessionEnd);
      const std::string comms = flash::testing::ReadFileBytes(dir.File("comms.txt"));
      EXPECT_NE(comms.find(c.sessionEnd ? "the desktop session is ending" : "Stopped for the test"),
                std::string::npos)
          << comms;
      // A script can tell the run was cut short, as from the command line.
      EXPECT_EQ(app.ExitStatus(0), 130);
      // The session's end cannot wait for the window to go: the settings are written now.
      if (c.sessionEnd) {
        EXPECT_EQ(storedAddress(), "10.1.2.3");
      }
    }
    EXPECT_EQ(storedAddress(), "10.1.2.3");
  }
}

}  // namespace
}  // namespace flash::ui::testing
