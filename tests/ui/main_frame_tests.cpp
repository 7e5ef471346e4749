// The main window: its menu and the command states, the close gate, the
// settings at creation and destruction, the command line, the log pane and
// the splash picture, and the window services the engine uses.

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <optional>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "engine/result_dialogs.h"
#include "flash_version.h"
#include "ui/about_dlg.h"
#include "ui/client_area.h"
#include "ui/command_ids.h"
#include "ui/dialog_look.h"
#include "ui/result_dlg.h"
#include "ui/splash_picture.h"
#include "ui/update_app.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

// Settings with port COM7 and STOP ON ERRORS=0; after loading them the tests start with checking
// on, so IgnoreErrors is 0.
constexpr const char* kCheckedSettings = "[SERIAL INTERFACE]\nCOMPORT=COM7\nSTOP ON ERRORS=0\n";

using UiMainFrame = UiFrameFixture;

// Each command's action must sit in the menu at its index in titles (0 Process, 1 Settings, 2
// Help), and carry the text and shortcut from the table; the text after the tab names the same
// key.
TEST_F(UiMainFrame, MenuHoldsTheItemsWithTheirKeys) {
  struct Item {
    int menu;
    int commandId;
    const char* text;
    QKeySequence key;
  };
  const Item items[] = {
      {0, ID_UPDATE_RADIO, "&Update Radio\tF2", QKeySequence(Qt::Key_F2)},
      {0, ID_VERIFY_PROGRAM, "&Verify Program\tF3", QKeySequence(Qt::Key_F3)},
      {0, ID_APP_EXIT, "&Quit\tAlt-X", QKeySequence(Qt::ALT | Qt::Key_X)},
      {1, ID_SETUP, "Setup...", QKeySequence()},
      {2, ID_APP_ABOUT, "&About Update\tF1", QKeySequence(Qt::Key_F1)},
  };
  const QStringList titles = {"&Process", "&Settings", "&Help"};
  for (int menu = 0; menu < 3; ++menu) EXPECT_EQ(Frame().Menu(menu)->title(), titles[menu]);
  for (const Item& item : items) {
    SCOPED_TRACE(item.text);
    QAction* action = Frame().CommandAction(item.commandId);
    // ASSERT ends the whole test when an action is missing, so the null pointer is never
    // dereferenced below.
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(item.text));
    EXPECT_TRUE(Frame().Menu(item.menu)->actions().contains(action));
    EXPECT_EQ(action->shortcut(), item.key);
  }
  EXPECT_EQ(Frame().windowTitle(), "Varnex Zanthe32 Flash Update Utility");
  // Before any run, status pane 0 holds a single blank and pane 2 is empty.
  EXPECT_EQ(Frame().StatusPane(0)->text(), " ");
  EXPECT_EQ(Frame().StatusPane(2)->text(), "");
}

// The keys pressed in the window, with its menus closed, as an operator does.
TEST_F(UiMainFrame, KeysShownInTheMenuDoWhatTheItemDoes) {
  // Shown and activated first: the key clicks below go to the window, and its shortcuts act only
  // while it is the active window.
  Frame().show();
  Frame().activateWindow();
  ASSERT_TRUE(ProcessEventsUntil([this] { return Frame().isActiveWindow(); }));
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int busy;
    int ignoreErrors;
    std::optional<RunMode> asksForFileFor;  // nothing: no run starts
  };
  // A run is asked for only when the window is idle and, for Verify, checking is on; every other
  // case must start nothing and leave the window open, Alt-X included.
  const Case cases[] = {
      {"F2 updates", Qt::Key_F2, Qt::NoModifier, 0, 0, RunMode::Program},
      {"F3 verifies", Qt::Key_F3, Qt::NoModifier, 0, 0, RunMode::Verify},
      {"F3 with error checking off: Verify is greyed", Qt::Key_F3, Qt::NoModifier, 0, 1, std::nullopt},
      {"F2 during a run", Qt::Key_F2, Qt::NoModifier, 1, 0, std::nullopt},
      {"Alt-X during a run", Qt::Key_X, Qt::AltModifier, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fileRequests.clear();
    Frame().Engine().Run().Busy = c.busy;
    Frame().Engine().Run().IgnoreErrors = c.ignoreErrors;
    // Mode is reset to Query before each key, so a matching Mode afterwards shows that this key
    // set it, not an earlier case.
    Frame().Engine().Run().Mode = RunMode::Query;
    // Applies the new Busy and IgnoreErrors to the commands before the key is pressed.
    Frame().UpdateRunIndicators();
    QTest::keyClick(&Frame(), c.key, c.modifiers);
    // Each run that starts asks for exactly one file; zero requests means the command was refused.
    EXPECT_EQ(fileRequests.size(), c.asksForFileFor ? 1u : 0u);
    if (c.asksForFileFor) {
      EXPECT_EQ(Frame().Engine().Run().Mode, *c.asksForFileFor);
    }
    EXPECT_TRUE(Frame().isVisible());
  }
  // Busy is cleared so that F1 and Alt-X below are allowed to act.
  Frame().Engine().Run().Busy = 0;
  Frame().UpdateRunIndicators();

  bool aboutShown = false;
  // The script answers the About dialog when it opens; clicking Close ends its modal loop so that
  // keyClick returns.
  ModalScript script;
  script.On<CAboutDlg>([&](CAboutDlg& dialog) {
    aboutShown = true;
    dialog.CloseButton()->click();
  });
  QTest::keyClick(&Frame(), Qt::Key_F1);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(aboutShown);

  // The offscreen platform has no window manager to give the window back its focus.
  Frame().activateWindow();
  ASSERT_TRUE(ProcessEventsUntil([this] { return Frame().isActiveWindow(); }));
  // With nothing running, Alt-X quits and hides the window.
  QTest::keyClick(&Frame(), Qt::Key_X, Qt::AltModifier);
  EXPECT_FALSE(Frame().isVisible());
}

TEST_F(UiMainFrame, CommandStatesFollowBusyAndIgnoreErrors) {
  struct Case {
    int busy;
    int ignoreErrors;
    bool update;
    bool verify;
    bool quit;
  };
  // Update and Quit depend only on Busy; Verify also needs IgnoreErrors to be 0, and any nonzero
  // value, 5 included, greys it. Setup and About stay enabled in every case.
  const Case cases[] = {
      {0, 0, true, true, true},    {0, 1, true, false, true},    {0, 5, true, false, true},
      {1, 0, false, false, false}, {1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Busy " << c.busy << ", IgnoreErrors " << c.ignoreErrors);
    Frame().Engine().Run().Busy = c.busy;
    Frame().Engine().Run().IgnoreErrors = c.ignoreErrors;
    EXPECT_EQ(ItemEnabled(ID_UPDATE_RADIO), c.update);
    EXPECT_EQ(ItemEnabled(ID_VERIFY_PROGRAM), c.verify);
    EXPECT_EQ(ItemEnabled(ID_APP_EXIT), c.quit);
    EXPECT_TRUE(ItemEnabled(ID_SETUP));
    EXPECT_TRUE(ItemEnabled(ID_APP_ABOUT));
  }
}

// OnCommand is called directly, past the greyed menu: Update while busy and Verify with checking
// off must still ask for no file and leave the splash picture up.
TEST_F(UiMainFrame, DisabledRunCommandDoesNothing) {
  Frame().Engine().Run().Busy = 1;
  Frame().OnCommand(ID_UPDATE_RADIO);
  Frame().Engine().Run().Busy = 0;
  Frame().Engine().Run().IgnoreErrors = 1;
  Frame().OnCommand(ID_VERIFY_PROGRAM);
  EXPECT_TRUE(fileRequests.empty());
  EXPECT_TRUE(Frame().ShowBitmap());
}

TEST_F(UiMainFrame, CloseIsRefusedWhileBusy) {
  Frame().show();
  Frame().Engine().Run().Busy = 1;
  // close() returns false while a run is busy; the Quit command is refused in the same way.
  EXPECT_FALSE(Frame().close());
  Frame().OnCommand(ID_APP_EXIT);
  EXPECT_TRUE(Frame().isVisible());

  Frame().Engine().Run().Busy = 0;
  // Quitting when idle also closes a communication log that is still open.
  Frame().RunLogs().OpenCommsLog();
  ASSERT_TRUE(Frame().RunLogs().CommsLogOpen());
  Frame().OnCommand(ID_APP_EXIT);
  EXPECT_FALSE(Frame().isVisible());
  EXPECT_FALSE(Frame().RunLogs().CommsLogOpen());
}

TEST_F(UiMainFrame, SettingsAreReadAtCreationAndWrittenAtDestruction) {
  // update.ini is written before Frame() is first used in this test, so the COM7 and checking-on
  // values can be seen as read.
  WriteSettings(kCheckedSettings);
  EXPECT_EQ(Frame().Settings().ComPort, "COM7");
  EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, 0);
  Frame().Settings().ComPort = "/dev/ttyUSB3";
  Frame().OnCommand(ID_TOGGLE_IGNORE_ERRORS);
  // Nothing reaches the file before the window goes.
  CommSettings stored;
  // Seeded with -1 so that a value never read from the file would show.
  int ignoreErrors = -1;
  LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
  EXPECT_EQ(stored.ComPort, "COM7");
  // Destroying the frame writes both the changed port and the toggled flag.
  DestroyFrame();
  LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
  EXPECT_EQ(stored.ComPort, "/dev/ttyUSB3");
  EXPECT_EQ(ignoreErrors, 1);
}

TEST_F(UiMainFrame, AnyCommandLineArgumentTurnsErrorCheckingOff) {
  struct Case {
    QStringList arguments;
    int ignoreErrors;
  };
  // Any argument after the program name turns checking off, even an empty string; only the program
  // name alone keeps IgnoreErrors at 0.
  const Case cases[] = {
      {{"flash-updater"}, 0}, {{"flash-updater", "x"}, 1}, {{"flash-updater", ""}, 1}, {{"flash-updater", "/s", "2"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    WriteSettings(kCheckedSettings);
    {
      CUpdateApp app(c.arguments, Options());
      ASSERT_TRUE(app.InitInstance());
      ASSERT_NE(app.MainFrame(), nullptr);
      EXPECT_TRUE(app.MainFrame()->isVisible());
      EXPECT_EQ(app.MainFrame()->Engine().Run().IgnoreErrors, c.ignoreErrors);
      EXPECT_EQ(app.MainFrame()->CommandEnabled(ID_VERIFY_PROGRAM), c.ignoreErrors == 0);
    }
    // The override holds for this session only: update.ini keeps checking on.
    CommSettings stored;
    int ignoreErrors = -1;
    LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
    EXPECT_EQ(ignoreErrors, 0);
  }
}

TEST_F(UiMainFrame, FirstRunStartShowsTheLogPaneEvenWhenTheFileIsNotChosen) {
  Frame().show();
  Frame().resize(500, 400);
  // Events are run for a while so that the resize reaches the client area before the geometries
  // are compared.
  ProcessEventsFor(20);
  EXPECT_FALSE(Frame().LogPane()->isVisible());
  EXPECT_TRUE(Frame().ShowBitmap());
  // The hidden pane follows the client area.
  EXPECT_EQ(Frame().LogPane()->geometry(), Frame().Client()->rect());

  // The file request names the update dialog title; the pane is shown, empty and read-only, and
  // pane 2 shows the run's mode even though the run goes no further.
  Frame().CommandAction(ID_UPDATE_RADIO)->trigger();
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].title, "Select Firmware Update File");
  EXPECT_TRUE(Frame().LogPane()->isVisible());
  EXPECT_TRUE(Frame().LogPane()->isReadOnly());
  EXPECT_FALSE(Frame().ShowBitmap());
  EXPECT_EQ(Frame().LogPane()->toPlainText(), "");
  EXPECT_EQ(Frame().LogPane()->geometry(), Frame().Client()->rect());
  EXPECT_EQ(Frame().StatusPane(2)->text(), "Program Flash");
}

TEST_F(UiMainFrame, LogPaneShowsTheWholeLogText) {
  Logs& logs = Frame().RunLogs();
  QPlainTextEdit* pane = Frame().LogPane();
  // Appended text reaches the pane when the window thread's loop turns.
  const auto shown = [pane] {
    QCoreApplication::sendPostedEvents();
    return pane->toPlainText();
  };
  // A "\r\n" pair becomes one newline. A lone trailing "\r" is held back, so at 247 the text stops
  // mid-line; once "\n" arrives, the two make a single line end (one "\n" at 249).
  logs.AppendLog("Program Mode \r\n");
  logs.AppendLog(" 12 total data lines in file.");
  logs.AppendLog("\r");
  EXPECT_EQ(shown(), "Program Mode \n 12 total data lines in file.");  // mid-line, mid-line end
  logs.AppendLog("\n ; comment \x01 with a control\r\n");
  // The control byte \x01 is shown as "?".
  EXPECT_EQ(shown(), "Program Mode \n 12 total data lines in file.\n ; comment ? with a control\n");
  // The pane always matches LogPaneText applied to the engine's raw log text.
  EXPECT_EQ(shown(), LogPaneText(logs.LogText()));
  logs.ClearLog();
  // Clearing empties the pane at once, with no posted events sent.
  EXPECT_EQ(pane->toPlainText(), "");
  logs.AppendLog("\r\n Flash Rom Update File - /tmp/\xc3\xa4.ruf\r\n");
  EXPECT_EQ(shown(), QString::fromUtf8("\n Flash Rom Update File - /tmp/\xc3\xa4.ruf\n"));
  // Appends cut inside a character: the pane shows it whole.
  logs.AppendLog(" ; caf\xc3");
  logs.AppendLog("\xa9 \xe2\x82");
  logs.AppendLog("\xac\r\n");
  EXPECT_EQ(shown(), LogPaneText(logs.LogText()));
  EXPECT_TRUE(shown().endsWith(QString::fromUtf8(" ; caf\xc3\xa9 \xe2\x82\xac\n")));
  // What a cleared log had not yet shown, an unfinished character included, goes with it.
  logs.AppendLog(" stale x\xc3");
  logs.ClearLog();
  logs.AppendLog("y");
  // Only "y" appears: the held "\xc3" of the cleared log is not joined to it.
  EXPECT_EQ(shown(), "y");
}

TEST_F(UiMainFrame, LogPaneWrapsEveryLineToItsWidthAt1024x768) {
  Frame().resize(1024, 768);
  Frame().show();
  Logs& logs = Frame().RunLogs();
  // The sentence has blanks to wrap at. The record line, " ; " followed by 250 'A's, has none, so
  // it must be broken inside the word.
  logs.AppendLog(" Communication with the radio failed at line 120 of the file, after 7 sendings of the last packet "
                 "(the radio did not answer). Check that the radio is switched on, the cable, and the port or address "
                 "in Settings > Setup..., then try again. The radio may not work until it is updated again.\r\n");
  // A record has no blank to wrap at.
  logs.AppendLog(" ; " + std::string(250, 'A') + "\r\n");
  QPlainTextEdit* pane = Frame().LogPane();
  pane->show();
  QCoreApplication::sendPostedEvents();
  // Waits until the document is laid out and the viewport has a width; otherwise the line widths
  // would be compared against 0.
  ASSERT_TRUE(ProcessEventsUntil([pane] { return pane->document()->pageCount() > 0 && pane->viewport()->width() > 0; }));
  // The texts are as written, and no line reaches past the pane's edge.
  EXPECT_EQ(pane->toPlainText(), LogPaneText(logs.LogText()));
  // A horizontal maximum of 0 means no line reaches past the edge.
  EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(pane->horizontalScrollBar()->isVisible());
  int wrapped = 0;
  for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      EXPECT_LE(layout->lineAt(i).naturalTextWidth(), pane->viewport()->width()) << block.text().toStdString();
    }
    wrapped += layout->lineCount() > 1 ? 1 : 0;
  }
  // Three blocks result: the two long lines, which each wrap to more than one line, and an empty
  // last block after the final newline, which does not. So 2.
  EXPECT_EQ(wrapped, 2);
}

TEST_F(UiMainFrame, StatusPanesShowTheEngineTexts) {
  // kProgressPane, kModelPane and kModePane map to panes 0, 1 and 2. The markup in the last text
  // is shown as written, because pane 2 uses plain text.
  Frame().RunLogs().SetStatus(kProgressPane, "3 of 12 Lines Processed");
  Frame().RunLogs().SetStatus(kModelPane, "Model 730");
  Frame().RunLogs().SetStatus(kModePane, "<b>Verify Flash</b>");
  EXPECT_EQ(Frame().StatusPane(0)->text(), "3 of 12 Lines Processed");
  EXPECT_EQ(Frame().StatusPane(1)->text(), "Model 730");
  EXPECT_EQ(Frame().StatusPane(2)->text(), "<b>Verify Flash</b>");
  EXPECT_EQ(Frame().StatusPane(2)->textFormat(), Qt::PlainText);
}

TEST_F(UiMainFrame, UnreadableFileIsReportedInAMessageBoxWithTheProgramName) {
  // The file is never written, so opening it fails: a message box is shown with the program name
  // as its caption ("ui_tests" in this binary), and no run is left busy.
  fileToChoose = dir.File("730_missing.ruf");
  QString caption;
  QString text;
  ModalScript script;
  script.OkMessageBox(&caption, &text);
  Frame().OnCommand(ID_UPDATE_RADIO);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(script.Unexpected().empty());
  EXPECT_EQ(caption, ProgramName());
  EXPECT_EQ(caption, "ui_tests");
  EXPECT_EQ(text, "Unable to open file");
  EXPECT_EQ(Frame().Engine().Run().Busy, 0);
}

TEST_F(UiMainFrame, ResultDialogsShowTheirCaptionAndText) {
  // The two failure dialogs have the generic caption "Dialog". Each text is compared with
  // ResultDialogText of that id's table entry.
  const std::pair<int, const char*> dialogs[] = {
      {IDD_COMM_ERROR, "Error Encountered"}, {IDD_UPDATE_SUCCESS, "Flash Update"},
      {IDD_VERIFY_SUCCESS, "Flash Verification"}, {IDD_NOT_JUDGED, "Flash Loader"},
      {IDD_VERIFY_FAILED, "Dialog"},         {IDD_UPDATE_FAILED, "Dialog"},
  };
  for (const auto& [id, caption] : dialogs) {
    SCOPED_TRACE(id);
    int shownId = 0;
    QString shownCaption;
    QString shownText;
    ModalScript script;
    script.On<CResultDlg>([&](CResultDlg& dialog) {
      shownId = dialog.ResourceId();
      shownCaption = dialog.windowTitle();
      shownText = dialog.Text()->text();
      dialog.OkButton()->click();
    });
    Frame().Services().ShowDialog(id);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(shownId, id);
    EXPECT_EQ(shownCaption, caption);
    EXPECT_EQ(shownText, ResultDialogText(FindResultDialog(id)->text));
  }
  EXPECT_EQ(ResultDialogText(FindResultDialog(IDD_NOT_JUDGED)->text),
            "File Processing Complete! \n\nThere is no way to determine if Flash Updating was successful because "
            "error checking was turned off.");
  // A number that names no dialog shows nothing.
  ModalScript none;
  Frame().Services().ShowDialog(999);
  EXPECT_TRUE(none.Unexpected().empty());
}

TEST_F(UiMainFrame, AboutBoxShowsTheVersionAndTheBuildStamp) {
  QString version;
  QString builtOn;
  ModalScript script;
  script.On<CAboutDlg>([&](CAboutDlg& dialog) {
    version = dialog.VersionText()->text();
    builtOn = dialog.BuiltOnText()->text();
    dialog.CloseButton()->click();
  });
  Frame().OnCommand(ID_APP_ABOUT);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(version, QString("Version ") + flash::kProjectVersion);
  // The build stamp must be a capitalised three-letter month, a day whose first character is a
  // blank or 1-3, a four-digit year, a comma, and two-digit hours, minutes and seconds.
  EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}$")
                  .match(builtOn)
                  .hasMatch())
      << builtOn.toStdString();
}

TEST_F(UiMainFrame, TimersArePeriodicUntilKilled) {
  int expiries = 0;
  // The handler counts only id 7. At least three expiries of a 1 ms timer show that it repeats;
  // after KillTimer, 20 ms of events add none.
  Frame().Services().SetTimerHandler([&](int timerId) {
    if (timerId == 7) ++expiries;
  });
  Frame().Services().SetTimer(7, 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return expiries >= 3; }));
  Frame().Services().KillTimer(7);
  EXPECT_FALSE(Frame().Services().TimerRunning(7));
  const int seen = expiries;
  ProcessEventsFor(20);
  EXPECT_EQ(expiries, seen);
}

TEST(UiSplash, PictureIsCentredAndCutEquallyWhenTheAreaIsSmaller) {
  struct Case {
    QSize client;
    QPoint origin;
  };
  const Case cases[] = {
      {{800, 600}, {208, 156}}, {{384, 288}, {0, 0}}, {{383, 287}, {0, 0}}, {{300, 200}, {-42, -44}}, {{0, 0}, {-192, -144}}};
  for (const Case& c : cases) {
    EXPECT_EQ(SplashOrigin(c.client, QSize(kSplashWidth, kSplashHeight)), c.origin)
        << c.client.width() << "x" << c.client.height();
  }
  EnsureApp();
  // The picture that is made has the size the origin is computed against.
  EXPECT_EQ(MakeSplashPicture().size(), QSize(kSplashWidth, kSplashHeight));
}

}  // namespace
}  // namespace flash::ui::testing
