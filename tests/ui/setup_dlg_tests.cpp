// The Setup Communications dialog through the Setup command: the port list
// and the stored port, the error policy after OK and Cancel, the interface
// switch, and the range checks of the UDP port and the passcode.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeView>

#include <filesystem>

#include "ui/command_ids.h"
#include "ui/setup_dlg.h"
#include "ui/verify_after_update.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

// `Port` builds a port that may be opened and carries a generic description unless one is given.
// The by-id path, product and manufacturer stay empty when not passed.
ports::SerialPortEntry Port(std::string path, std::string byId = {}, std::string product = {},
                            std::string manufacturer = {}, std::string description = "USB serial adapter") {
  ports::SerialPortEntry port;
  port.path = std::move(path);
  port.byIdPath = std::move(byId);
  port.product = std::move(product);
  port.manufacturer = std::move(manufacturer);
  port.description = std::move(description);
  port.mayOpen = true;
  return port;
}

SetupDlgHooks FakePorts(std::vector<ports::SerialPortEntry> ports) {
  SetupDlgHooks hooks;
  // The list is moved into the lambda, so every call returns a copy of the same ports.
  hooks.portList = [ports = std::move(ports)] { return ports; };
  // Of the built-in ports' nodes, only ttyS0 and ttyS1 are there.
  hooks.deviceExists = [](const std::string& path) { return path == "/dev/ttyS0" || path == "/dev/ttyS1"; };
  return hooks;
}

class UiSetupDlg : public UiFrameFixture {
 protected:
  // Runs the Setup command with act answering the dialog.
  void RunSetup(const std::function<void(CSetupDlg&)>& act) {
    // Each call uses a fresh script. `Done` shows the dialog was answered, and an empty
    // `Unexpected` shows no other modal dialog appeared.
    ModalScript script;
    script.On<CSetupDlg>(act);
    Frame().OnCommand(ID_SETUP);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Unexpected().empty());
  }
};

// The combo holds COM1 to COM15 at indexes 0 to 14, then the two fake ports at 15 and 16, giving
// 17 items. The stored name is matched without regard to case against the start of each item, and
// the first match wins.
TEST_F(UiSetupDlg, StoredPortSelectsTheFirstItemItBegins) {
  struct Case {
    const char* stored;
    const char* shown;
    int index;  // -1: kept in the field, no item selected
  };
  const Case cases[] = {
      {"COM3", "COM3", 2},
      {"com3", "COM3", 2},
      {"cOm15", "COM15", 14},
      {"COM1", "COM1", 0},  // not COM10: the first item that begins with it
      {"COM10", "COM10", 9},
      {"", "COM1", 0},
      {"/DEV/TTYUSB0", "/dev/ttyUSB0", 15},
      {"COM16", "COM16", -1},
      {"/dev/pts/7", "/dev/pts/7", -1},
  };
  EnsureApp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The dialog is built directly with fake ports and initialised by hand, a new one for each
    // case, so no earlier selection carries over.
    CSetupDlg dialog(nullptr, FakePorts({Port("/dev/ttyUSB0"), Port("/dev/ttyACM1")}));
    dialog.m_strComPort = c.stored;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_comboPort->count(), 17);
    EXPECT_EQ(dialog.m_comboPort->itemText(0), "COM1");
    EXPECT_EQ(dialog.m_comboPort->currentText(), c.shown);
    EXPECT_EQ(dialog.m_comboPort->currentIndex(), c.index);
  }
}

// On OK, the name stored is the item's spelling when an item was matched, for example "com3"
// becomes "COM3". Typed text is trimmed of spaces.
TEST_F(UiSetupDlg, OkStoresTheChosenPortName) {
  struct Case {
    const char* stored;
    const char* typed;  // nullptr: the field is left as it opened
    const char* saved;
  };
  const Case cases[] = {
      {"com3", nullptr, "COM3"},     {"", nullptr, "COM1"},        {"COM16", nullptr, "COM16"},
      {"COM2", "com12", "COM12"},    {"COM2", " /dev/ttyUSB9 ", "/dev/ttyUSB9"},
      {"COM2", "", "COM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Frame().Settings().ComPort = c.stored;
    RunSetup([&](CSetupDlg& dialog) {
      if (c.typed != nullptr) dialog.m_comboPort->setEditText(QString::fromUtf8(c.typed));
      dialog.OkButton()->click();
    });
    EXPECT_EQ(Frame().Settings().ComPort, c.saved);
  }
}

// The "stop on errors" box always opens checked. OK with it checked stores 0, OK with it unchecked
// stores 1, and Cancel keeps any earlier value, including 5.
TEST_F(UiSetupDlg, OkSetsTheErrorPolicyAndCancelKeepsIt) {
  struct Case {
    int before;
    bool ok;
    bool uncheck;
    int after;
  };
  const Case cases[] = {
      {1, true, false, 0}, {5, true, false, 0}, {0, true, true, 1},
      {1, false, false, 1}, {5, false, false, 5}, {0, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << (c.ok ? " OK" : " Cancel") << (c.uncheck ? " unchecked" : ""));
    Frame().Engine().Run().IgnoreErrors = c.before;
    RunSetup([&](CSetupDlg& dialog) {
      // The box opens checked whatever the policy was.
      EXPECT_TRUE(dialog.StopOnErrorsBox()->isChecked());
      if (c.uncheck) dialog.StopOnErrorsBox()->click();
      (c.ok ? dialog.OkButton() : dialog.CancelButton())->click();
    });
    EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, c.after);
  }
}

// "Verify After Update" shows the policy in force; OK sets it and keeps it in
// update.ini's [WINDOW] section at once; Cancel changes neither.
TEST_F(UiSetupDlg, OkKeepsVerifyAfterUpdateAndCancelLeavesIt) {
  struct Case {
    VerifyAfterUpdate before;
    bool click;
    bool ok;
    VerifyAfterUpdate after;
  };
  const Case cases[] = {
      {VerifyAfterUpdate::WhenNotConfirmed, true, true, VerifyAfterUpdate::Always},
      {VerifyAfterUpdate::Always, false, true, VerifyAfterUpdate::Always},
      {VerifyAfterUpdate::Always, true, true, VerifyAfterUpdate::WhenNotConfirmed},
      {VerifyAfterUpdate::WhenNotConfirmed, true, false, VerifyAfterUpdate::WhenNotConfirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.before) << (c.click ? " clicked" : "")
                                      << (c.ok ? " OK" : " Cancel"));
    // The file and the engine start from the same policy. The box's initial state, the engine's
    // value after the dialog, and what the file holds afterward can then all be checked against
    // the case.
    StoreVerifyAfterUpdate(Frame().Session().SettingsFile(), c.before == VerifyAfterUpdate::Always);
    Frame().Engine().Run().VerifyAfter = c.before;
    RunSetup([&](CSetupDlg& dialog) {
      EXPECT_EQ(dialog.VerifyAfterUpdateBox()->isChecked(), c.before == VerifyAfterUpdate::Always);
      if (c.click) dialog.VerifyAfterUpdateBox()->click();
      (c.ok ? dialog.OkButton() : dialog.CancelButton())->click();
    });
    EXPECT_EQ(Frame().Engine().Run().VerifyAfter, c.after);
    // Reading update.ini back shows that OK wrote the new policy at once, and that Cancel wrote
    // nothing.
    EXPECT_EQ(LoadVerifyAfterUpdate(Frame().Session().SettingsFile()), c.after);
  }
}

// The Serial and Ethernet boxes behave as a pair, each clearing the other. Switching interface
// throws away text typed into the IP address field and shows the stored address again.
TEST_F(UiSetupDlg, InterfaceSwitchHoldsAfterCancelAndRestoresTypedFields) {
  CommSettings& settings = Frame().Settings();
  settings.SerialActive = 1;
  settings.EthernetActive = 0;
  settings.IpAddress = "192.168.1.123";
  RunSetup([&](CSetupDlg& dialog) {
    EXPECT_TRUE(dialog.SerialBox()->isChecked());
    EXPECT_FALSE(dialog.EthernetBox()->isChecked());
    dialog.IpAddressEdit()->setText("10.0.0.9");
    dialog.EthernetBox()->click();
    EXPECT_FALSE(dialog.SerialBox()->isChecked());
    EXPECT_TRUE(dialog.EthernetBox()->isChecked());
    EXPECT_EQ(dialog.IpAddressEdit()->text(), "192.168.1.123");
    // A click on the checked box keeps it checked.
    dialog.EthernetBox()->click();
    EXPECT_TRUE(dialog.EthernetBox()->isChecked());
    dialog.CancelButton()->click();
  });
  // After Cancel the switch to Ethernet is still stored, but the typed address is not.
  EXPECT_EQ(settings.EthernetActive, 1);
  EXPECT_EQ(settings.SerialActive, 0);
  EXPECT_EQ(settings.IpAddress, "192.168.1.123");

  RunSetup([&](CSetupDlg& dialog) {
    dialog.IpAddressEdit()->setText("10.0.0.9");
    dialog.SerialBox()->click();
    dialog.OkButton()->click();
  });
  // Switching back to Serial and pressing OK stores the interface. The address typed before the
  // switch is again discarded, as the first switch showed.
  EXPECT_EQ(settings.SerialActive, 1);
  EXPECT_EQ(settings.EthernetActive, 0);
  EXPECT_EQ(settings.IpAddress, "192.168.1.123");
}

// Both fields take a whole number from 0 to 65535. Surrounding spaces and a leading plus sign are
// accepted. A value over the limit, a negative value, trailing letters, empty text, and a number
// too large for 32 bits are refused.
TEST_F(UiSetupDlg, UdpPortAndPasscodeMustLieInRange) {
  struct Case {
    bool passcode;
    const char* text;
    bool accepted;
    std::int32_t value;
  };
  const Case cases[] = {
      {false, "65535", true, 65535}, {false, "0", true, 0},        {false, " 49220 ", true, 49220},
      {false, "65536", false, 0},    {false, "-1", false, 0},      {false, "4x", false, 0},
      {false, "", false, 0},         {false, "99999999999", false, 0}, {true, "65535", true, 65535},
      {true, "65536", false, 0},     {true, "+40817", true, 40817},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.passcode ? "passcode " : "UDP port ") << '"' << c.text << '"');
    CommSettings& settings = Frame().Settings();
    // Known starting values let a refused case prove that nothing was stored.
    settings.UdpPort = 49152;
    settings.Passcode = 5;
    QString message;
    bool stayedOpen = false;
    bool fieldSelected = false;
    ModalScript script;
    script.On<CSetupDlg>([&](CSetupDlg& dialog) {
      QLineEdit* field = c.passcode ? dialog.PasscodeEdit() : dialog.UdpPortEdit();
      field->setText(QString::fromUtf8(c.text));
      // Only refused cases answer a message box. In an accepted case any box would remain in
      // `Unexpected` and fail the check below.
      if (!c.accepted) script.OkMessageBox(nullptr, &message);
      // The click runs the whole check, the message box included: what the
      // dialog does after it is done by the time the click returns.
      dialog.OkButton()->click();
      if (!c.accepted) {
        stayedOpen = dialog.isVisible();
        // A refused value leaves the dialog open, with focus on the bad field and all of its text
        // selected, ready to be typed over.
        fieldSelected = dialog.focusWidget() == field && field->selectedText() == field->text();
        dialog.CancelButton()->click();
      }
    });
    Frame().OnCommand(ID_SETUP);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Unexpected().empty());
    const std::int32_t stored = c.passcode ? settings.Passcode : settings.UdpPort;
    if (c.accepted) {
      EXPECT_EQ(stored, c.value);
    } else {
      EXPECT_TRUE(message.contains("0 to 65535")) << message.toStdString();
      EXPECT_TRUE(stayedOpen);
      EXPECT_TRUE(fieldSelected);
      EXPECT_EQ(stored, c.passcode ? 5 : 49152);  // a refused entry is not taken, even after Cancel
    }
  }
}

TEST_F(UiSetupDlg, StoredOutOfRangeValueIsShownAndRefusedUntilCorrected) {
  // A stored value of 70000, out of range, is shown as it is and not replaced, so the first OK
  // must refuse it.
  Frame().Settings().UdpPort = 70000;
  int messages = 0;
  ModalScript script;
  script.On<CSetupDlg>([&](CSetupDlg& dialog) {
    EXPECT_EQ(dialog.UdpPortEdit()->text(), "70000");
    // The message box handler is added inside the dialog's handler, before the first OK, because
    // the box opens from within that click.
    script.On<QMessageBox>([&](QMessageBox& box) {
      ++messages;
      box.button(QMessageBox::Ok)->click();
    });
    dialog.OkButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.UdpPortEdit()->setText("7000");
    // The corrected value is accepted on the second OK with no further message, so exactly one box
    // was shown.
    dialog.OkButton()->click();
  });
  Frame().OnCommand(ID_SETUP);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(Frame().Settings().UdpPort, 7000);
}

constexpr const char* kShortById = "/dev/serial/by-id/usb-Acme_CAT_123-if00";
constexpr const char* kLongById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0";

// The three ports cover a USB adapter with product, manufacturer and a long by-id path, and an ACM
// port that the user may not open, with a reason. They also include the built-in /dev/ttyS0, whose
// description names COM1.
std::vector<ports::SerialPortEntry> SamplePorts() {
  ports::SerialPortEntry locked = Port("/dev/ttyACM0", kShortById, "", "Acme");
  locked.mayOpen = false;
  locked.whyNot = "it belongs to the group dialout, which your user is not in";
  return {Port("/dev/ttyUSB0", kLongById, "FT232R USB UART", "FTDI"), locked,
          Port("/dev/ttyS0", "", "", "", "built-in serial port (COM1)")};
}

// The 20 rows are the 15 COM names mapped to /dev/ttyS0 through /dev/ttyS14, then the 3 listed
// ports by device path, then the 2 by-id paths. A COM row is marked absent when its device node
// does not exist.
TEST_F(UiSetupDlg, PortListNamesEachPortAndShowsWhatItIs) {
  EnsureApp();
  CSetupDlg dialog(nullptr, FakePorts(SamplePorts()));
  dialog.OnInitDialog();
  struct Row {
    int row;
    const char* name;
    QString detail;
  };
  const QString longById = kLongById;
  const QString shortById = kShortById;
  const Row rows[] = {
      {0, "COM1", "/dev/ttyS0, built-in serial port (COM1)"},
      {1, "COM2", "/dev/ttyS1"},
      {2, "COM3", "/dev/ttyS2 (absent)"},
      {14, "COM15", "/dev/ttyS14 (absent)"},
      {15, "/dev/ttyUSB0", "FT232R USB UART (FTDI), " + longById},
      {16, "/dev/ttyACM0", "Acme, " + shortById + " (you may not open it)"},
      {17, "/dev/ttyS0", "built-in serial port (COM1)"},
      // The stable names come last, however long.
      {18, kLongById, "/dev/ttyUSB0, FT232R USB UART (FTDI)"},
      {19, kShortById, "/dev/ttyACM0, Acme (you may not open it)"},
  };
  const QStandardItemModel& model = *dialog.PortModel();
  ASSERT_EQ(model.rowCount(), 20);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(dialog.m_comboPort->itemText(r.row), r.name);
    EXPECT_EQ(model.index(r.row, 1).data().toString(), r.detail);
  }
  // The reason a port may not be opened is kept in its row's tooltip. A port that may be opened
  // has an empty tooltip.
  EXPECT_TRUE(model.index(16, 1).data(Qt::ToolTipRole).toString().contains("group dialout"));
  EXPECT_TRUE(model.index(15, 1).data(Qt::ToolTipRole).toString().isEmpty());
}

TEST_F(UiSetupDlg, PortListIsAskedAfreshEachTimeTheDialogOpens) {
  EnsureApp();
  std::vector<ports::SerialPortEntry> plugged = {Port("/dev/ttyUSB0"), Port("/dev/ttyUSB1")};
  int asked = 0;
  SetupDlgHooks hooks;
  hooks.portList = [&] {
    ++asked;
    return plugged;
  };
  CSetupDlg dialog(nullptr, hooks);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.m_comboPort->count(), 17);
  // Dropping one adapter between two initialisations must shrink the list from 17 to 16 items.
  // This shows the list is rebuilt from a new query, not kept from the first.
  plugged.pop_back();  // an adapter unplugged
  dialog.OnInitDialog();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(dialog.m_comboPort->count(), 16);
  EXPECT_EQ(dialog.PortModel()->columnCount(), 2);
  // A port with no by-id path, product or manufacturer shows only its description in the second
  // column.
  EXPECT_EQ(dialog.PortModel()->index(15, 1).data().toString(), "USB serial adapter");
}

TEST_F(UiSetupDlg, ChosenRowStoresItsName) {
  struct Case {
    int row;
    const char* stored;
  };
  const Case cases[] = {{0, "COM1"}, {14, "COM15"}, {15, "/dev/ttyUSB0"}, {18, kLongById}, {19, kShortById}};
  EnsureApp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CSetupDlg dialog(nullptr, FakePorts(SamplePorts()));
    dialog.m_strComPort = "COM3";
    dialog.OnInitDialog();
    // Choosing a row puts only that row's first-column name in the field. That name is what OK
    // stores, with the dialog accepted.
    dialog.m_comboPort->setCurrentIndex(c.row);
    // The field shows the name alone, as it is stored.
    EXPECT_EQ(dialog.m_comboPort->currentText(), c.stored);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strComPort, c.stored);
  }
}

TEST_F(UiSetupDlg, PortFieldAndPopupShowTheLongestNamesWhole) {
  EnsureApp();
  CSetupDlg dialog(nullptr, FakePorts(SamplePorts()));
  dialog.m_strComPort = kShortById;
  dialog.OnInitDialog();
  dialog.show();
  ProcessEventsFor(20);
  ASSERT_EQ(dialog.m_comboPort->currentText(), kShortById);
  // The field shows a stored by-id name whole, within the dialog.
  const QLineEdit& field = *dialog.m_comboPort->lineEdit();
  // The field must be at least 4 pixels wider than the by-id name's text advance, and the combo
  // must end inside the dialog.
  EXPECT_GE(field.width(), field.fontMetrics().horizontalAdvance(kShortById) + 4);
  EXPECT_LE(dialog.m_comboPort->geometry().right(), dialog.width());
  // The popup leaves room for every name and every description beside it.
  auto& popup = *static_cast<QTreeView*>(dialog.m_comboPort->view());
  const QFontMetrics metrics = popup.fontMetrics();
  for (int row = 0; row < dialog.PortModel()->rowCount(); ++row) {
    SCOPED_TRACE(row);
    const QString name = dialog.PortModel()->index(row, 0).data().toString();
    const QString detail = dialog.PortModel()->index(row, 1).data().toString();
    // Column 0 must be wider than every name. The popup's minimum width must exceed column 0 plus
    // each detail, so no row is cut.
    EXPECT_GT(popup.columnWidth(0), metrics.horizontalAdvance(name));
    EXPECT_GT(popup.minimumWidth(), popup.columnWidth(0) + metrics.horizontalAdvance(detail));
  }
  dialog.reject();
}

TEST_F(UiSetupDlg, TestConnectionShowsTheFirstProblemAndSavesNothing) {
  struct Case {
    const char* what;
    bool ethernet;
    const char* port;     // typed into the port field
    const char* udpPort;  // typed into the UDP port field
    const char* problem;  // the step that fails
  };
  const Case cases[] = {
      {"missing port", false, "/dev/no-such-radio-port", "49152", "the port /dev/no-such-radio-port exists"},
      {"UDP port out of range", true, "COM1", "70000", "the UDP port of the radio is a whole number from 0 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Default settings for each case, so the only expected change is the interface choice, which
    // is kept even after Cancel.
    Frame().Settings() = CommSettings{};
    std::vector<CheckStep> steps;
    QString shown;
    RunSetup([&](CSetupDlg& dialog) {
      if (c.ethernet) dialog.EthernetBox()->click();
      dialog.m_comboPort->setEditText(c.port);
      dialog.UdpPortEdit()->setText(c.udpPort);
      dialog.TestButton()->click();
      // The test runs in the background. Events are processed until it has stopped and has
      // reported at least one step.
      EXPECT_TRUE(ProcessEventsUntil([&] { return !dialog.TestRunning() && !dialog.TestSteps().empty(); }));
      steps = dialog.TestSteps();
      shown = dialog.TestResultBox()->toPlainText();
      EXPECT_TRUE(dialog.TestButton()->isEnabled());
      // After a failed test the button is enabled again, and no radio is reported as found.
      EXPECT_FALSE(dialog.TestedRadio().has_value());
      dialog.CancelButton()->click();
    });
    ASSERT_FALSE(steps.empty());
    // The failing step is the last one reported. Its description appears in the result box behind
    // a "[problem] " tag.
    EXPECT_EQ(steps.back().what, c.problem);
    EXPECT_EQ(steps.back().verdict, CheckVerdict::Problem);
    EXPECT_TRUE(shown.contains(QStringLiteral("[problem] ") + c.problem)) << shown.toStdString();
    // Nothing typed was taken, and nothing written.
    CommSettings expected;
    expected.SerialActive = c.ethernet ? 0 : 1;
    expected.EthernetActive = c.ethernet ? 1 : 0;
    EXPECT_EQ(Frame().Settings(), expected);
    // Nothing typed reached the settings, and no update.ini was written.
    EXPECT_FALSE(std::filesystem::exists(dir.File("update.ini")));
  }
}

TEST_F(UiSetupDlg, TestConnectionIsGreyedOutWhileARunIsUnderWay) {
  // The run is marked as under way by setting the engine's Busy flag directly.
  Frame().Engine().Run().Busy = 1;
  Frame().Settings().ComPort = "/dev/no-such-radio-port";
  RunSetup([&](CSetupDlg& dialog) {
    EXPECT_FALSE(dialog.TestButton()->isEnabled());
    // A click on the greyed button starts nothing and records no steps.
    dialog.TestButton()->click();
    EXPECT_FALSE(dialog.TestRunning());
    EXPECT_TRUE(dialog.TestSteps().empty());
    // The run ends while the dialog is open: the button comes back.
    Frame().Engine().Run().Busy = 0;
    // The button follows the flag through the event loop, in both directions, while the dialog
    // stays open.
    EXPECT_TRUE(ProcessEventsUntil([&] { return dialog.TestButton()->isEnabled(); }));
    Frame().Engine().Run().Busy = 1;
    EXPECT_TRUE(ProcessEventsUntil([&] { return !dialog.TestButton()->isEnabled(); }));
    dialog.CancelButton()->click();
  });
  // The flag is cleared again before the test ends, so the engine is left with no run under way.
  Frame().Engine().Run().Busy = 0;
}

}  // namespace
}  // namespace flash::ui::testing
