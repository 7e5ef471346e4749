// The window and every dialog on small and scaled screens. A desktop scaled
// by s gives a program a screen of its pixels divided by s (Qt counts in
// device-independent pixels, fonts included), so the checks below compare
// with that size: every window and dialog fits 1024x768 at scale 1 and
// 1280x800 at 1.5, and on 1280x900 at 2 nothing is cut: no text is shorter
// than it needs, no control reaches past its window's edge. The status bar
// keeps its places through a run, and Setup shows a whole test's result.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <map>

#include "engine/result_dialogs.h"
#include "ui/about_dlg.h"
#include "ui/result_dlg.h"
#include "ui/run_progress_bar.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

struct Screen {
  const char* name;
  QSize pixels;
  double scale;
  bool windowsFit;  // every window and dialog fits it whole
};

constexpr Screen kScreens[] = {
    {"1024x768 at scale 1", {1024, 768}, 1.0, true},
    {"1280x800 at scale 1.5", {1280, 800}, 1.5, true},
    {"1280x900 at scale 2", {1280, 900}, 2.0, false},
};

// Room the desktop keeps for itself: a panel, and the window's title bar.
constexpr int kDesktopAllowance = 64;

// What a window may take of the screen, in Qt's pixels.
QSize Room(const Screen& screen) {
  return {static_cast<int>(screen.pixels.width() / screen.scale),
          static_cast<int>(screen.pixels.height() / screen.scale) - kDesktopAllowance};
}

std::string NameOf(const QWidget& widget) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) text = label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) text = button->text();
  return QStringLiteral("%1 %2 \"%3\"")
      .arg(widget.metaObject()->className(), widget.objectName(), text.left(40))
      .toStdString();
}

// Every shown part of the window whose text or control does not fit in the
// room it was given, or that reaches past the window's edge.
std::vector<std::string> CutParts(QWidget& window) {
  std::vector<std::string> cut;
  const QRect inside = window.rect();
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    // A list's own text field is the list's part: the list is judged as a whole.
    if (!widget->isVisibleTo(&window) || widget->isWindow() || qobject_cast<QComboBox*>(widget->parentWidget())) {
      continue;
    }
    const QRect where(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    const bool isControl = qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QAbstractButton*>(widget) ||
                           qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                           qobject_cast<QProgressBar*>(widget);
    if (!isControl) continue;
    if (!inside.contains(where)) {
      cut.push_back(NameOf(*widget) + " reaches past the window's edge");
      continue;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty()) continue;
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
      if (label->height() < needed) cut.push_back(NameOf(*widget) + " is cut at its foot");
      if (!label->wordWrap() && label->width() < label->minimumSizeHint().width()) {
        cut.push_back(NameOf(*widget) + " is cut at its end");
      }
      continue;
    }
    const QSize needed = widget->minimumSizeHint();
    if (widget->width() < needed.width() || widget->height() < needed.height()) {
      cut.push_back(NameOf(*widget) + " is smaller than it needs");
    }
  }
  return cut;
}

// Lays the window out at its size and checks it.
std::vector<std::string> CutPartsShown(QWidget& window) {
  window.show();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return CutParts(window);
}

using UiLayout = UiFrameFixture;

TEST_F(UiLayout, EveryDialogFitsTheScreenAndNothingInItIsCut) {
  EnsureApp();
  // The longest result a test shows: a silent radio, the causes listed.
  const QString longResult = QStringLiteral(
      "Testing the serial port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0:\n"
      "  [ok] the port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0 exists\n"
      "  [ok] you may open it\n"
      "  [ok] no other program holds it\n"
      "  [unknown] the radio asserts CTS (powered, cable handshaking): this device cannot tell\n"
      "  Asking the radio for its model and DSP version (up to 10 seconds)...\n"
      "  [problem] the radio answers: no answer to the version query within 10 seconds. The radio did not "
      "answer on the serial port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0. Likely causes: "
      "the wrong port in the settings, a cable not connected, or the radio switched off or not ready for an "
      "update.");
  std::vector<std::unique_ptr<QDialog>> dialogs;
  auto setup = std::make_unique<CSetupDlg>(nullptr, SetupDlgHooks{});
  setup->m_strComPort = "/dev/serial/by-id/usb-Acme_CAT_123-if00";
  setup->m_strIpAddress = "192.168.100.200";
  setup->m_bSerial = 1;
  setup->OnInitDialog();
  CSetupDlg& setupDialog = *setup;
  dialogs.push_back(std::move(setup));
  auto about = std::make_unique<CAboutDlg>(nullptr);
  about->m_strVersion = "Version 4.06";
  about->m_strBuildStamp = "Sep 14 2027, 11:23:55";
  about->OnInitDialog();
  dialogs.push_back(std::move(about));
  for (const int id : {IDD_COMM_ERROR, IDD_UPDATE_SUCCESS, IDD_VERIFY_SUCCESS, IDD_NOT_JUDGED, IDD_VERIFY_FAILED,
                       IDD_UPDATE_FAILED}) {
    dialogs.push_back(std::make_unique<CResultDlg>(nullptr, *FindResultDialog(id)));
  }
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog->windowTitle().toStdString());
    EXPECT_EQ(CutPartsShown(*dialog), std::vector<std::string>{});
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(screen.name);
      // Dialogs are the size they need, whatever the screen: they fit every one.
      EXPECT_LE(dialog->width(), Room(screen).width());
      EXPECT_LE(dialog->height(), Room(screen).height());
    }
  }

  // A whole test's result shows in Setup without scrolling, and Setup still
  // fits the screens where windows fit whole (on a smaller one the box stops
  // at the screen's foot and scrolls).
  const int heightBefore = setupDialog.height();
  setupDialog.TestResultBox()->setPlainText(longResult);
  EXPECT_TRUE(ProcessEventsUntil([&] { return setupDialog.height() > heightBefore; }));
  EXPECT_TRUE(ProcessEventsUntil([&] { return setupDialog.TestResultBox()->verticalScrollBar()->maximum() == 0; }));
  EXPECT_EQ(CutParts(setupDialog), std::vector<std::string>{});
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    if (screen.windowsFit) {
      EXPECT_LE(setupDialog.height(), Room(screen).height());
    }
  }
}

// The main window between runs, during one (every pane at its widest) and after one.
class UiMainWindowLayout : public UiFrameFixture {
 protected:
  UiMainWindowLayout() {
    WriteSettings("[SERIAL INTERFACE]\nSTOP ON ERRORS=1\n");  // the error-checking bar shows
    Frame().ProgressBar()->SetClock([this] { return seconds; });
  }

  void StartRun() {
    Frame().Services().ShowLogPane();
    Frame().RunEvents().OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 88888, 730});
    Frame().RunLogs().SetStatus(kProgressPane, "88888 of 88888 Lines Processed");
    Frame().RunLogs().SetStatus(kModelPane, "Varrow K Transceiver");
    Frame().RunLogs().SetStatus(kModePane, "Program Flash");
  }

  // Every visible part of the status bar and the progress above it, where it is.
  std::map<std::string, QRect> StatusPlaces() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::map<std::string, QRect> places;
    for (QWidget* part : Frame().statusBar()->findChildren<QWidget*>()) {
      if (part->isVisible()) {
        places[part->metaObject()->className() + std::string(" ").append(part->objectName().toStdString())] =
            QRect(part->mapTo(&Frame(), QPoint(0, 0)), part->size());
      }
    }
    for (QWidget* part : {static_cast<QWidget*>(Frame().ProgressBar()->Bar()),
                          static_cast<QWidget*>(Frame().ProgressBar()->Text())}) {
      places[part->objectName().toStdString()] = QRect(part->mapTo(&Frame(), QPoint(0, 0)), part->size());
    }
    return places;
  }

  double seconds = 100.0;
};

TEST_F(UiMainWindowLayout, FitsEveryScreenAndNothingIsCutBeforeDuringAndAfterARun) {
  const auto checkAtEverySize = [this](const char* when) {
    SCOPED_TRACE(when);
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(screen.name);
      Frame().show();
      // The smallest the window can be made fits the screen.
      const QSize smallest = Frame().minimumSizeHint().expandedTo(Frame().minimumSize());
      EXPECT_LE(smallest.width(), Room(screen).width());
      EXPECT_LE(smallest.height(), Room(screen).height());
      // Filling the screen, and at the size a new window has there, nothing is cut.
      for (const QSize size : {Room(screen), (Room(screen) * 3 / 4).expandedTo(smallest)}) {
        Frame().resize(size);
        EXPECT_EQ(CutPartsShown(Frame()), std::vector<std::string>{}) << size.width() << "x" << size.height();
      }
    }
  };
  checkAtEverySize("before the first run");
  StartRun();
  Frame().RunEvents().OnRadioIdentified(RadioIdentified{760, "Varrow K Transceiver", 2101, true});
  Frame().RunEvents().OnProgress(RunProgress{10, 88888, 100});
  seconds += 1000.0;
  Frame().RunEvents().OnProgress(RunProgress{20, 88888, 200});  // slow: hours left
  ASSERT_TRUE(Frame().ProgressBar()->Text()->text().contains(":")) << Frame().ProgressBar()->Text()->text().toStdString();
  checkAtEverySize("during a run");
  RunEnded ended = Ended(RunOutcome::CommunicationFailure);
  ended.line = 88888;
  ended.sends = 8;
  ended.reason = "the radio did not answer";
  Frame().RunEvents().OnAnswerTimed(AnswerTimed{40});
  Frame().RunEvents().OnRunEnded(ended);
  ASSERT_TRUE(Frame().OutcomeNote()->isVisible());
  checkAtEverySize("after a run, its outcome shown");
}

TEST_F(UiMainWindowLayout, StatusBarKeepsItsPlacesThroughARun) {
  Frame().resize(Room(kScreens[1]));
  Frame().show();
  StartRun();
  Frame().RunLogs().SetStatus(kProgressPane, " ");
  Frame().RunLogs().SetStatus(kModelPane, "");
  const std::map<std::string, QRect> atStart = StatusPlaces();
  // The radio answers, the lines go out, the figures and the time left come.
  const auto same = [&](const char* when) { EXPECT_EQ(StatusPlaces(), atStart) << when; };
  Frame().RunLogs().SetStatus(kModelPane, "Model 730");
  Frame().RunEvents().OnRadioIdentified(RadioIdentified{730, "Model 730", 2101, true});
  same("the radio identified");
  for (const int line : {1, 9, 500, 8000, 88888}) {
    Frame().RunLogs().SetStatus(kProgressPane, std::to_string(line) + " of 88888 Lines Processed");
    seconds += 2.0;
    Frame().RunEvents().OnProgress(RunProgress{line, 88888, 100});
    same(Frame().ProgressBar()->Text()->text().toStdString().c_str());
  }
  Frame().RunLogs().SetStatus(kModelPane, "Varrow K Transceiver");
  same("a long model name");
}

}  // namespace
}  // namespace flash::ui::testing
