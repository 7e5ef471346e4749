// The window and every dialog as a screen reader and a keyboard meet them:
// the accessible tree Qt hands to the desktop's accessibility bus, read
// in-process. Every control the keyboard can reach has a name of its own; the
// roles say what each thing is; Setup has its Alt keys, starts on its first
// field, and shows where the focus is.

#include <QAccessible>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <map>
#include <set>

#include "engine/flash_run.h"
#include "engine/result_dialogs.h"
#include "ui/about_dlg.h"
#include "ui/command_ids.h"
#include "ui/error_checking_bar.h"
#include "ui/result_dlg.h"
#include "ui/run_progress_bar.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

QString Describe(const QAccessibleInterface& control) {
  const QObject* object = control.object();
  return QStringLiteral("%1 \"%2\" (role %3, %4 %5)")
      .arg(control.text(QAccessible::Name), control.text(QAccessible::Value))
      .arg(static_cast<int>(control.role()))
      .arg(object != nullptr ? object->metaObject()->className() : "?",
           object != nullptr ? object->objectName() : QString());
}

// Walks the accessible tree below a window as a screen reader does, and
// lists every control shown that the keyboard can reach but that has no name
// of its own: none at all, or only what it holds (a list named by the item
// it shows, a text box by its text).
std::vector<std::string> ControlsWithoutAName(QWidget& window) {
  std::vector<std::string> unnamed;
  int focusable = 0;
  const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (node == nullptr || !node->isValid()) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    if (state.focusable) {
      ++focusable;
      const QString name = node->text(QAccessible::Name).trimmed();
      const QString value = node->text(QAccessible::Value).trimmed();
      if (name.isEmpty() || (!value.isEmpty() && name == value)) unnamed.push_back(Describe(*node).toStdString());
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(&window));
  // A walk that found nothing to judge proves nothing.
  if (focusable == 0) unnamed.push_back("no focusable control at all in " + window.windowTitle().toStdString());
  return unnamed;
}

QAccessible::Role RoleOf(QObject* object) { return QAccessible::queryAccessibleInterface(object)->role(); }

// What a screen reader would be told as the widget appears: Qt tells the
// accessibility bus of every widget shown (the offscreen platform has no bus to
// listen to, so the showing itself is watched), with its role and name then.
class AppearanceWatch : public QObject {
 public:
  struct Seen {
    QAccessible::Role role;
    QString name;
  };
  explicit AppearanceWatch(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
  ~AppearanceWatch() override { widget_.removeEventFilter(this); }
  std::vector<Seen> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &widget_ && event->type() == QEvent::Show) {
      const QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&widget_);
      seen.push_back({node->role(), node->text(QAccessible::Name)});
    }
    return false;
  }

 private:
  QWidget& widget_;
};

class UiAccessibility : public UiFrameFixture {
 protected:
  // Shows the widget as the active window, as a window manager would.
  static void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.isActiveWindow(); }));
  }
};

TEST_F(UiAccessibility, EveryControlOfTheMainWindowHasANameOfItsOwn) {
  WriteSettings("[SERIAL INTERFACE]\nSTOP ON ERRORS=1\n");  // the error-checking bar and its button show
  ShowActive(Frame());
  EXPECT_TRUE(Frame().ErrorBar()->isVisible());
  EXPECT_EQ(ControlsWithoutAName(Frame()), std::vector<std::string>{}) << "before the first run";

  // A run: the log pane and the progress show.
  RunObserver& events = Frame().RunEvents();
  Frame().Services().ShowLogPane();
  events.OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 200, 730});
  EXPECT_EQ(ControlsWithoutAName(Frame()), std::vector<std::string>{}) << "during a run";
  events.OnRunEnded(Ended(RunOutcome::NotJudged));
  EXPECT_EQ(ControlsWithoutAName(Frame()), std::vector<std::string>{}) << "after a run";
}

TEST_F(UiAccessibility, EveryDialogHasNamedControlsAndResultsAreAlerts) {
  EnsureApp();
  {
    CSetupDlg setup(nullptr, {});
    setup.m_bSerial = 1;
    setup.OnInitDialog();
    ShowActive(setup);
    EXPECT_EQ(ControlsWithoutAName(setup), std::vector<std::string>{}) << "Setup";
    // The test's result, once there, has its own name beside what it says.
    setup.TestResultBox()->setPlainText("Testing the serial port COM1:");
    EXPECT_EQ(ControlsWithoutAName(setup), std::vector<std::string>{}) << "Setup with a result";
  }
  {
    CAboutDlg about(nullptr);
    about.OnInitDialog();
    ShowActive(about);
    EXPECT_EQ(ControlsWithoutAName(about), std::vector<std::string>{}) << "About";
  }
  for (const int id : {IDD_COMM_ERROR, IDD_UPDATE_SUCCESS, IDD_VERIFY_SUCCESS, IDD_NOT_JUDGED, IDD_VERIFY_FAILED,
                       IDD_UPDATE_FAILED}) {
    const ResultDialog dialog = *FindResultDialog(id);
    SCOPED_TRACE(dialog.caption);
    CResultDlg result(nullptr, dialog);
    ShowActive(result);
    EXPECT_EQ(ControlsWithoutAName(result), std::vector<std::string>{});
    // An alert is read out as it opens, its text with it.
    const QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&result);
    EXPECT_EQ(node->role(), QAccessible::AlertMessage);
    EXPECT_EQ(node->text(QAccessible::Name), QString::fromUtf8(dialog.caption));
    EXPECT_EQ(node->text(QAccessible::Description), ResultDialogText(dialog.text));
  }
  // A message box (here: a file that cannot be opened) is an alert too.
  fileToChoose = dir.File("730_missing.ruf");
  QAccessible::Role role = QAccessible::NoRole;
  std::vector<std::string> unnamed;
  ModalScript script;
  script.On<QMessageBox>([&](QMessageBox& box) {
    role = RoleOf(&box);
    unnamed = ControlsWithoutAName(box);
    box.button(QMessageBox::Ok)->click();
  });
  Frame().OnCommand(ID_UPDATE_RADIO);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(role, QAccessible::AlertMessage);
  EXPECT_EQ(unnamed, std::vector<std::string>{});
}

TEST_F(UiAccessibility, SetupNamesEachFieldAfterItsLabelAndItsInterfaceIsAChoiceOfOne) {
  EnsureApp();
  CSetupDlg setup(nullptr, {});
  setup.m_bEthernet = 1;
  setup.m_strIpAddress = "192.168.1.10";
  setup.OnInitDialog();
  const std::map<QWidget*, QString> names = {
      {setup.m_comboPort, "Serial communications port"},
      {setup.IpAddressEdit(), "IP Address of radio"},
      {setup.UdpPortEdit(), "UDP port of radio"},
      {setup.PasscodeEdit(), "Passcode of radio"},
      {setup.StopOnErrorsBox(), "Stop On Errors"},
      {setup.SerialBox(), "Serial Port"},
      {setup.EthernetBox(), "Ethernet"},
      {setup.TestButton(), "Test Connection"},
      {setup.TestResultBox(), "Test Connection result"},
  };
  for (const auto& [widget, name] : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
  }
  // Where the label alone does not say what goes in: the example, the range.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(setup.UdpPortEdit())->text(QAccessible::Description),
            "A whole number from 0 to 65535. Example: 49220");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(setup.IpAddressEdit())->text(QAccessible::Description),
            "Example: 192.168.1.10");
  // Two radio buttons, exactly one checked: "radio button, 1 of 2".
  for (QRadioButton* button : {setup.SerialBox(), setup.EthernetBox()}) {
    const QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(node->role(), QAccessible::RadioButton);
    EXPECT_EQ(node->state().checked, button == setup.EthernetBox());
  }

  // The arrow keys move the choice, as the click does: the other fields show their stored values again.
  ShowActive(setup);
  setup.EthernetBox()->setFocus(Qt::TabFocusReason);
  setup.IpAddressEdit()->setText("10.0.0.9");
  QTest::keyClick(setup.EthernetBox(), Qt::Key_Up);
  EXPECT_TRUE(setup.SerialBox()->isChecked());
  EXPECT_FALSE(setup.EthernetBox()->isChecked());
  EXPECT_EQ(setup.m_bSerial, 1);
  EXPECT_EQ(setup.m_bEthernet, 0);
  EXPECT_EQ(setup.IpAddressEdit()->text(), "192.168.1.10");
}

TEST_F(UiAccessibility, SetupStartsOnItsFirstFieldAndEachAltKeyReachesItsControl) {
  EnsureApp();
  CSetupDlg setup(nullptr, {});
  setup.m_bSerial = 1;
  setup.m_strComPort = "/dev/no-such-radio-port";
  setup.OnInitDialog();
  ShowActive(setup);
  EXPECT_TRUE(setup.m_comboPort->hasFocus() || setup.m_comboPort->lineEdit()->hasFocus());

  // Every Alt key of the dialog is its own.
  std::multiset<QChar> keys;
  for (const QWidget* widget : setup.findChildren<QWidget*>()) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    const QRegularExpressionMatch mnemonic = QRegularExpression(QStringLiteral("&([^&])")).match(text);
    if (mnemonic.hasMatch()) keys.insert(mnemonic.captured(1).at(0).toLower());
  }
  for (const QChar key : keys) EXPECT_EQ(keys.count(key), 1u) << "Alt-" << QString(key).toStdString();

  struct Case {
    Qt::Key key;
    QWidget* focused;  // where the focus goes
  };
  const Case fields[] = {
      {Qt::Key_I, setup.IpAddressEdit()}, {Qt::Key_U, setup.UdpPortEdit()}, {Qt::Key_C, setup.PasscodeEdit()},
      {Qt::Key_P, setup.m_comboPort},
  };
  for (const Case& c : fields) {
    SCOPED_TRACE(c.focused->accessibleName().toStdString());
    QTest::keyClick(&setup, c.key, Qt::AltModifier);
    EXPECT_TRUE(c.focused->hasFocus() || c.focused->isAncestorOf(QApplication::focusWidget()));
  }
  // The buttons' keys press them (a pressed button shows itself pressed a moment first).
  QTest::keyClick(&setup, Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return setup.m_bEthernet == 1; }));
  EXPECT_TRUE(setup.EthernetBox()->isChecked());
  QTest::keyClick(&setup, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return setup.m_bSerial == 1; }));
  EXPECT_TRUE(setup.SerialBox()->isChecked());
  QTest::keyClick(&setup, Qt::Key_O, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !setup.StopOnErrorsBox()->isChecked(); }));
  QTest::keyClick(&setup, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !setup.TestSteps().empty() && !setup.TestRunning(); }));
  EXPECT_EQ(setup.TestSteps().back().verdict, CheckVerdict::Problem);
}

// Each control looks different with the focus than without it, in every dialog
// from the moment it opens (not only once Tab has been pressed).
TEST_F(UiAccessibility, FocusIsVisibleOnEveryControl) {
  EnsureApp();
  const auto checkEvery = [](QWidget& window) {
    ShowActive(window);
    std::vector<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
      if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
          widget->focusProxy() == nullptr) {
        controls.push_back(widget);
      }
    }
    ASSERT_GE(controls.size(), 2u) << window.windowTitle().toStdString();
    for (std::size_t i = 0; i < controls.size(); ++i) {
      QWidget* control = controls[i];
      SCOPED_TRACE(Describe(*QAccessible::queryAccessibleInterface(control)).toStdString());
      // Given the focus as a click would give it; the dialog has been drawing focus from the start.
      control->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(control->hasFocus());
      const QImage focused = control->grab().toImage();
      controls[(i + 1) % controls.size()]->setFocus(Qt::OtherFocusReason);
      ASSERT_FALSE(control->hasFocus());
      EXPECT_NE(control->grab().toImage(), focused);
    }
  };
  CSetupDlg setup(nullptr, {});
  setup.m_bSerial = 1;
  setup.OnInitDialog();
  checkEvery(setup);
  CAboutDlg about(nullptr);
  checkEvery(about);
}

TEST_F(UiAccessibility, ProgressBarIsNamedWithItsTextAsItsValue) {
  QProgressBar* bar = Frame().ProgressBar()->Bar();
  Frame().ProgressBar()->SetClock([] { return 100.0; });
  RunObserver& events = Frame().RunEvents();
  events.OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 200, 730});
  const QAccessibleInterface* node = QAccessible::queryAccessibleInterface(bar);
  EXPECT_EQ(node->role(), QAccessible::ProgressBar);
  EXPECT_EQ(node->text(QAccessible::Name), "Run progress");
  EXPECT_EQ(node->text(QAccessible::Value), "Waiting for the radio...");
  events.OnRadioIdentified(RadioIdentified{730, "Model 730", 2101, true});
  events.OnProgress(RunProgress{50, 200, 500});
  EXPECT_EQ(node->text(QAccessible::Value), Frame().ProgressBar()->Text()->text());
  EXPECT_TRUE(node->text(QAccessible::Value).startsWith("25%")) << node->text(QAccessible::Value).toStdString();
  // Its number stays its own, for the screen readers that read numbers.
  QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 50);
  EXPECT_EQ(value->maximumValue().toInt(), 200);
}

TEST_F(UiAccessibility, TheOutcomeOfARunIsAnnouncedAsItEnds) {
  Frame().show();
  RunObserver& events = Frame().RunEvents();
  RunEnded stopped = Ended(RunOutcome::Stopped);
  stopped.line = 40;
  stopped.reason = "Stopped by the operator";
  const struct {
    RunEnded ended;
    const char* says;
  } cases[] = {
      {Ended(RunOutcome::Success), "The update succeeded: the radio confirmed every line of the file."},
      {stopped, "The update was stopped at line 40 of the file (Stopped by the operator)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    events.OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 200, 730});
    EXPECT_FALSE(Frame().OutcomeNote()->isVisible());  // the last run's outcome goes as the next starts
    AppearanceWatch watch(*Frame().OutcomeNote());
    events.OnRunEnded(c.ended);
    // It appears once, as a notification whose name is the line the log got.
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].role, QAccessible::Notification);
    EXPECT_TRUE(watch.seen[0].name.startsWith(c.says)) << watch.seen[0].name.toStdString();
    EXPECT_TRUE(QString::fromStdString(Frame().RunLogs().LogText()).contains(" " + watch.seen[0].name + "\r\n"));
    EXPECT_TRUE(Frame().OutcomeNote()->isVisible());
  }
}

}  // namespace
}  // namespace flash::ui::testing
