#pragma once
// The Setup Communications dialog: the interface (serial port or Ethernet),
// the serial port, the radio's IP address, UDP port and passcode, and the
// error policy ("Stop On Errors"). Laid out by the font, so it fits small and
// scaled screens; every field has its label's name and Alt key for the
// keyboard and a screen reader, and the focus starts on the port list.
//
// The port list names each port as update.ini stores it (COM1..COM15, then
// the serial devices of the shared port list, then their by-id names that
// fit in 39 characters) and shows beside it, in the popup, what the port is:
// the device a COM name opens, the USB product and maker, the by-id name.
//
// "Test Connection" asks the radio with the values as the dialog shows them,
// without saving them (see connection_test.h), and shows each step with its
// verdict in the result box below. It is greyed out while the window's run is
// under way, and while a test is.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_events.h"
#include "ports/port_list.h"
#include "session/connection_checks.h"
#include "session/radio_session.h"
#include "settings/settings.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QVBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;

namespace flash::ui {

// Where the port list comes from, asked each time the dialog opens.
using PortListSource = std::function<std::vector<ports::SerialPortEntry>()>;

// What the dialog needs from its host besides the values.
struct SetupDlgHooks {
  PortListSource portList;            // empty: this machine's serial ports (ports::ListSerialPorts)
  std::function<bool(const std::string&)> deviceExists;  // empty: the device nodes of this machine
  std::function<bool()> runUnderWay;  // Test Connection is greyed out while it holds
  std::function<void()> beforeTest;   // lets go of what the window holds idle (its serial port)
};

class ConnectionTest;

class CSetupDlg final : public QDialog {
 public:
  explicit CSetupDlg(QWidget* parent, SetupDlgHooks hooks = {});
  ~CSetupDlg() override;

  // The dialog's values, exchanged with the controls in this order from m_comboPort on.
  std::string m_strComPort;
  QComboBox* m_comboPort = nullptr;
  int m_bStopOnErrors = 0;
  std::string m_strIpAddress;
  int m_bEthernet = 0;
  std::int32_t m_nUdpPort = 0;
  std::int32_t m_nPasscode = 0;
  int m_bSerial = 0;
  int m_bVerifyAfterUpdate = 0;  // beyond the classic dialog: the window's [WINDOW] option

  // Starts the dialog and runs it modally; QDialog::Accepted after OK.
  int DoModal();
  // The dialog's start: shows the values, fills the port list afresh,
  // selects the stored port and checks "Stop On Errors".
  void OnInitDialog();

  // The port list's rows: column 0 the name (what OK stores), column 1 what the port is.
  QStandardItemModel* PortModel() const { return portModel_; }

  QCheckBox* StopOnErrorsBox() const { return stopOnErrors_; }
  QCheckBox* VerifyAfterUpdateBox() const { return verifyAfterUpdate_; }
  // Radio buttons with the look of check boxes: a choice of one.
  QRadioButton* SerialBox() const { return serial_; }
  QRadioButton* EthernetBox() const { return ethernet_; }
  QLineEdit* IpAddressEdit() const { return ipAddress_; }
  QLineEdit* UdpPortEdit() const { return udpPort_; }
  QLineEdit* PasscodeEdit() const { return passcode_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* TestButton() const { return test_; }
  QPlainTextEdit* TestResultBox() const { return testResult_; }

  // The last Test Connection: its steps so far, whether it is still going,
  // and the radio, when it answered.
  const std::vector<CheckStep>& TestSteps() const { return testSteps_; }
  bool TestRunning() const;
  const std::optional<RadioIdentified>& TestedRadio() const { return testedRadio_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the values in the controls, or reads the controls into the values
  // in order, stopping at a UDP port or passcode outside 0..65535 (report:
  // say so and put the focus on the field).
  bool DoDataExchange(bool saveAndValidate, bool report);
  bool ReadRangedInteger(QLineEdit* edit, std::int32_t& value, const QString& what, bool report);
  void OnSerialClicked();
  void OnEthernetClicked();
  void OnOK();
  void OnTestConnection();
  void UpdateTestButton();
  void ShowTestLine(const QString& line);
  void ShowTestStep(const CheckStep& step);
  // The values as the controls show them, for a test; nothing when a field
  // holds no usable number (the problem then stands in the result box).
  std::optional<CommSettings> ShownValues();
  std::string ChosenPortName() const;
  void FillPortList();
  // Widens the port field to show the longest of names whole (and a by-id
  // name of the 39 characters update.ini keeps), growing the dialog with it.
  void FitPortField(const QStringList& names);
  // Makes the result box as tall as its lines, within the screen (whenever
  // its text or its width changes).
  void FitResultBox();

  SetupDlgHooks hooks_;
  QStandardItemModel* portModel_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* test_ = nullptr;
  QPlainTextEdit* testResult_ = nullptr;
  std::unique_ptr<ConnectionTest> connectionTest_;
  std::vector<CheckStep> testSteps_;
  std::optional<RadioIdentified> testedRadio_;
  QCheckBox* stopOnErrors_ = nullptr;
  QCheckBox* verifyAfterUpdate_ = nullptr;
  // The run's options, a check box a line under the fields: another option
  // is one more check box added here (in the tab order after the last).
  QVBoxLayout* options_ = nullptr;
  QRadioButton* serial_ = nullptr;
  QRadioButton* ethernet_ = nullptr;
  QLineEdit* ipAddress_ = nullptr;
  QLineEdit* udpPort_ = nullptr;
  QLineEdit* passcode_ = nullptr;
};

// The Setup command on the window's session: copies the settings in, runs the
// dialog, takes the error policy from "Stop On Errors" after OK, and copies
// the values out however the dialog ended (the interface switch takes effect
// even after Cancel). True after OK.
bool RunSetupCommand(QWidget* parent, RadioSession& session, SetupDlgHooks hooks = {});

}  // namespace flash::ui
