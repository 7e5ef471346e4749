#include "ui/setup_dlg.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "engine/flash_run.h"
#include "link/serial/serial_wnd.h"
#include "ports/port_choices.h"
#include "settings/settings.h"
#include "ui/accessibility.h"
#include "ui/check_box_look.h"
#include "ui/connection_test.h"
#include "ui/dialog_look.h"
#include "ui/verify_after_update.h"

namespace flash::ui {
namespace {

constexpr int kMaxSettingText = static_cast<int>(kSettingTextLength);
constexpr std::int32_t kMaxField = 65535;
// How often Test Connection looks whether the window's run still holds it back.
constexpr int kRunStatePollMs = 200;
// The result box's least height, in lines: room for its hint before a test,
// kept small so that the dialog fits a small screen; it grows with a result.
constexpr int kResultBoxLines = 3;
// Room for the window manager's title bar above the dialog.
constexpr int kTitleBarAllowance = 40;
// The port field is at least as wide as this stable name (longer ones scroll).
constexpr const char* kLongestStoredByIdName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_U";
static_assert(std::char_traits<char>::length(kLongestStoredByIdName) == kMaxSettingText);

bool ParseFieldInteger(const QString& text, std::int32_t& value) {
  static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]{1,10}$"));
  const QString trimmed = text.trimmed();
  if (!kInteger.match(trimmed).hasMatch()) return false;
  bool ok = false;
  const qlonglong number = trimmed.toLongLong(&ok);
  if (!ok || number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  value = static_cast<std::int32_t>(number);
  return true;
}

QString PortNameOf(const QComboBox& combo, int index) {
  const QVariant data = combo.itemData(index);
  if (data.typeId() == QMetaType::Int) return QStringLiteral("COM%1").arg(data.toInt());
  return data.toString();
}

}  // namespace

CSetupDlg::CSetupDlg(QWidget* parent, SetupDlgHooks hooks) : QDialog(parent), hooks_(std::move(hooks)) {
  ApplyDialogLook(*this);
  setWindowTitle(QStringLiteral("Setup Communications"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  // The controls are made in reading order, which is their tab order. Each
  // label names its field for a screen reader and gives it its Alt key.
  const auto label = [this](const char* text, QWidget* buddy = nullptr) {
    auto* widget = new QLabel(QString::fromUtf8(text), this);
    widget->setTextFormat(Qt::PlainText);
    if (buddy != nullptr) widget->setBuddy(buddy);
    return widget;
  };
  // "Serial Port" and "Ethernet" keep the look of check boxes; for the
  // keyboard and a screen reader they are what they do: a choice of one.
  serial_ = new QRadioButton(QStringLiteral("&Serial Port"), this);
  UseCheckBoxLook(*serial_);
  serial_->setAccessibleDescription(QStringLiteral("The next run uses the serial port chosen below."));
  m_comboPort = new QComboBox(this);
  SetAccessibleRole(*m_comboPort, QAccessible::ComboBox);
  m_comboPort->setEditable(true);
  m_comboPort->setInsertPolicy(QComboBox::NoInsert);
  // Named for what it is, not for the port it shows.
  m_comboPort->setAccessibleName(QStringLiteral("Serial communications port"));
  m_comboPort->lineEdit()->setAccessibleName(m_comboPort->accessibleName());
  m_comboPort->setAccessibleDescription(
      QStringLiteral("Select the serial communications port that you want to use, or type a device path. Beside "
                     "each name in the list: what the port is."));
  // The popup shows two columns: the name, and what the port is.
  portModel_ = new QStandardItemModel(0, 2, m_comboPort);
  m_comboPort->setModel(portModel_);
  auto* popup = new QTreeView(m_comboPort);
  popup->setHeaderHidden(true);
  popup->setRootIsDecorated(false);
  popup->setItemsExpandable(false);
  popup->setUniformRowHeights(true);
  popup->setAllColumnsShowFocus(true);
  popup->setTextElideMode(Qt::ElideNone);
  popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  popup->setAccessibleName(QStringLiteral("Serial ports"));
  m_comboPort->setView(popup);
  QLabel* portLabel = label("Select the serial communications &port that you want to use.", m_comboPort);
  portLabel->setWordWrap(true);
  ethernet_ = new QRadioButton(QStringLiteral("&Ethernet"), this);
  UseCheckBoxLook(*ethernet_);
  ethernet_->setAccessibleDescription(
      QStringLiteral("The next run uses the radio's IP address, UDP port and passcode given beside."));
  // Only these two radio buttons are in the dialog, so they exclude each other.
  ipAddress_ = new QLineEdit(this);
  ipAddress_->setMaxLength(kMaxSettingText);
  QLabel* ipLabel = label("&IP Address of radio", ipAddress_);
  QLabel* ipExample = label("Example: 192.168.1.10");
  ipAddress_->setAccessibleDescription(ipExample->text());
  udpPort_ = new QLineEdit(this);
  QLabel* udpLabel = label("&UDP port of radio", udpPort_);
  QLabel* udpExample = label("Example: 49220");
  udpPort_->setAccessibleDescription(QStringLiteral("A whole number from 0 to 65535. ") + udpExample->text());
  passcode_ = new QLineEdit(this);
  QLabel* passcodeLabel = label("Pass&code of radio", passcode_);
  QLabel* passcodeExample = label("Example: 40817");
  passcode_->setAccessibleDescription(QStringLiteral("A whole number from 0 to 65535. ") + passcodeExample->text());
  stopOnErrors_ = new QCheckBox(QStringLiteral("Stop &On Errors"), this);
  stopOnErrors_->setAccessibleDescription(
      QStringLiteral("Checked: the radio's answers are checked, so a run can tell whether it worked."));
  verifyAfterUpdate_ = new QCheckBox(QStringLiteral("&Verify After Update"), this);
  verifyAfterUpdate_->setAccessibleDescription(
      QStringLiteral("Checked: right after every update the radio compares its flash memory with the same file, "
                     "and that decides the result. An update whose answers could not all be matched is verified "
                     "either way."));
  verifyAfterUpdate_->setToolTip(verifyAfterUpdate_->accessibleDescription());
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  test_ = new QPushButton(QStringLiteral("&Test Connection"), this);
  test_->setAutoDefault(false);
  test_->setAccessibleDescription(
      QStringLiteral("Asks the radio for its model with the values above, without saving them."));
  testResult_ = new QPlainTextEdit(this);
  testResult_->setObjectName(QStringLiteral("TestResult"));
  testResult_->setReadOnly(true);
  testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  testResult_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  testResult_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  testResult_->setAccessibleName(QStringLiteral("Test Connection result"));
  testResult_->setPlaceholderText(
      QStringLiteral("Test Connection asks the radio for its model with the values above, without saving them."));

  // The interface on the left; each field beside its label, its example after it.
  auto* fields = new QGridLayout;
  fields->addWidget(serial_, 0, 0, Qt::AlignTop);
  fields->addWidget(portLabel, 0, 1, 1, 3);
  fields->addWidget(m_comboPort, 1, 1, 1, 3);
  fields->addWidget(ethernet_, 2, 0);
  const std::array<std::array<QWidget*, 3>, 3> rows{{{ipLabel, ipAddress_, ipExample},
                                                      {udpLabel, udpPort_, udpExample},
                                                      {passcodeLabel, passcode_, passcodeExample}}};
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      fields->addWidget(rows[row][column], static_cast<int>(row) + 2, static_cast<int>(column) + 1);
    }
  }
  fields->setColumnStretch(2, 1);
  // The run's options, one check box a line.
  options_ = new QVBoxLayout;
  options_->addWidget(stopOnErrors_);
  options_->addWidget(verifyAfterUpdate_);
  fields->addLayout(options_, 5, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  buttons->addWidget(test_);
  auto* column = new QVBoxLayout(this);
  column->addLayout(fields);
  column->addLayout(buttons);
  column->addWidget(testResult_);
  // As large as its contents, and no larger: it grows with a long test result.
  column->setSizeConstraint(QLayout::SetFixedSize);
  FitPortField({});
  FitResultBox();
  // The result box fits whatever it holds, at whatever width the dialog gives it.
  connect(testResult_->document(), &QTextDocument::contentsChanged, this, [this] { FitResultBox(); });
  testResult_->installEventFilter(this);

  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(serial_, &QRadioButton::clicked, this, [this] { OnSerialClicked(); });
  connect(ethernet_, &QRadioButton::clicked, this, [this] { OnEthernetClicked(); });
  connect(test_, &QPushButton::clicked, this, [this] { OnTestConnection(); });
  // The window's run may start or end while the dialog is open.
  auto* runStatePoll = new QTimer(this);
  connect(runStatePoll, &QTimer::timeout, this, [this] { UpdateTestButton(); });
  runStatePoll->start(kRunStatePollMs);
}

int CSetupDlg::DoModal() {
  OnInitDialog();
  return exec();
}

void CSetupDlg::OnInitDialog() {
  DoDataExchange(false, false);
  FillPortList();

  const QString stored = QString::fromStdString(m_strComPort);
  int index = stored.isEmpty() ? 0 : -1;
  for (int i = 0; index < 0 && i < m_comboPort->count(); ++i) {
    if (m_comboPort->itemText(i).startsWith(stored, Qt::CaseInsensitive)) index = i;
  }
  if (index >= 0) {
    m_comboPort->setCurrentIndex(index);
  } else {
    // A name that begins no item stays in the field as it was stored, so OK keeps it.
    m_comboPort->setCurrentIndex(-1);
    m_comboPort->setEditText(stored);
  }

  m_bStopOnErrors = 1;
  DoDataExchange(false, false);
  UpdateTestButton();
  // The first field has the focus (shown from the start, see dialog_look.h).
  m_comboPort->setFocus(Qt::TabFocusReason);
}

void CSetupDlg::FillPortList() {
  m_comboPort->clear();
  portModel_->setColumnCount(2);
  const std::vector<ports::SerialPortEntry> ports = hooks_.portList ? hooks_.portList() : ports::ListSerialPorts();
  const auto add = [this](const ports::PortChoice& choice, const QVariant& value) {
    m_comboPort->addItem(QString::fromStdString(choice.name), value);
    const int row = m_comboPort->count() - 1;
    auto* detail = new QStandardItem(QString::fromStdString(choice.detail));
    detail->setEditable(false);
    portModel_->setItem(row, 1, detail);
    if (!choice.tip.empty()) {
      const QString tip = QString::fromStdString(choice.tip);
      m_comboPort->setItemData(row, tip, Qt::ToolTipRole);
      detail->setToolTip(tip);
    }
  };
  // COM1..COM15, then the serial ports this machine has, by name.
  QStringList names;
  const std::vector<ports::PortChoice> choices =
      hooks_.deviceExists ? ports::PortChoices(ports, hooks_.deviceExists) : ports::PortChoices(ports);
  for (const ports::PortChoice& choice : choices) {
    if (choice.comNumber > 0) {
      add(choice, choice.comNumber);
    } else {
      add(choice, QString::fromStdString(choice.name));
      names << QString::fromStdString(choice.name);
    }
  }

  // The popup as wide as its widest name and description, so neither is cut.
  auto* popup = static_cast<QTreeView*>(m_comboPort->view());
  popup->resizeColumnToContents(0);
  popup->setColumnWidth(0, popup->columnWidth(0) + fontMetrics().averageCharWidth() * 2);
  popup->resizeColumnToContents(1);
  popup->setMinimumWidth(popup->columnWidth(0) + popup->columnWidth(1) + 2 * popup->frameWidth() +
                         popup->verticalScrollBar()->sizeHint().width());
  FitPortField(names);
}

void CSetupDlg::FitPortField(const QStringList& names) {
  const QFontMetrics metrics = m_comboPort->fontMetrics();
  int text = metrics.horizontalAdvance(QString::fromLatin1(kLongestStoredByIdName));
  for (const QString& name : names) {
    if (name.size() <= kMaxSettingText) text = std::max(text, metrics.horizontalAdvance(name));
  }
  QStyleOptionComboBox option;
  option.initFrom(m_comboPort);
  option.editable = true;
  // The line edit's own margins and cursor come on top of the text.
  const QSize needed = m_comboPort->style()->sizeFromContents(
      QStyle::CT_ComboBox, &option, QSize(text + 8, metrics.height()), m_comboPort);
  m_comboPort->setMinimumWidth(needed.width());
}

bool CSetupDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == testResult_ && event->type() == QEvent::Resize &&
      static_cast<QResizeEvent*>(event)->oldSize().width() != testResult_->width()) {
    // Once the box has laid its text out again at its new width.
    QMetaObject::invokeMethod(this, [this] { FitResultBox(); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void CSetupDlg::FitResultBox() {
  // Every step of a test shows without scrolling: the box is as tall as its
  // lines, as the box itself wraps them at its width.
  const QFontMetrics metrics = testResult_->fontMetrics();
  QTextDocument& document = *testResult_->document();
  int textHeight = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    textHeight += static_cast<int>(std::ceil(document.documentLayout()->blockBoundingRect(block).height()));
  }
  const int margin = static_cast<int>(std::ceil(document.documentMargin()));
  int height = std::max(textHeight, metrics.lineSpacing() * kResultBoxLines) + 2 * margin +
               2 * testResult_->frameWidth();
  // A result taller than the screen scrolls rather than pushing the buttons off it.
  if (const QScreen* screen = this->screen()) {
    const int rest = sizeHint().height() - testResult_->height();
    height = std::min(height, std::max(screen->availableGeometry().height() - rest - kTitleBarAllowance,
                                       metrics.lineSpacing() * kResultBoxLines));
  }
  testResult_->setFixedHeight(height);
}

bool CSetupDlg::DoDataExchange(bool saveAndValidate, bool report) {
  if (!saveAndValidate) {
    stopOnErrors_->setChecked(m_bStopOnErrors != 0);
    verifyAfterUpdate_->setChecked(m_bVerifyAfterUpdate != 0);
    ipAddress_->setText(QString::fromStdString(m_strIpAddress));
    udpPort_->setText(QString::number(m_nUdpPort));
    passcode_->setText(QString::number(m_nPasscode));
    // The pair shows the values as they are, even none or both checked: a
    // radio button would otherwise refuse to be unchecked.
    for (QRadioButton* button : {ethernet_, serial_}) button->setAutoExclusive(false);
    ethernet_->setChecked(m_bEthernet != 0);
    serial_->setChecked(m_bSerial != 0);
    for (QRadioButton* button : {ethernet_, serial_}) button->setAutoExclusive(true);
    return true;
  }
  m_bStopOnErrors = stopOnErrors_->isChecked() ? 1 : 0;
  m_bVerifyAfterUpdate = verifyAfterUpdate_->isChecked() ? 1 : 0;
  m_strIpAddress = ipAddress_->text().toStdString();
  m_bEthernet = ethernet_->isChecked() ? 1 : 0;
  if (!ReadRangedInteger(udpPort_, m_nUdpPort, QStringLiteral("The UDP port of the radio"), report)) return false;
  if (!ReadRangedInteger(passcode_, m_nPasscode, QStringLiteral("The passcode of the radio"), report)) return false;
  m_bSerial = serial_->isChecked() ? 1 : 0;
  return true;
}

bool CSetupDlg::ReadRangedInteger(QLineEdit* edit, std::int32_t& value, const QString& what, bool report) {
  std::int32_t read = 0;
  if (ParseFieldInteger(edit->text(), read) && read >= 0 && read <= kMaxField) {
    value = read;
    return true;
  }
  // A refused entry leaves the value as it was.
  if (report) {
    ShowMessageBox(this, what + QStringLiteral(" must be a whole number from 0 to 65535.\n\"") + edit->text() +
                             QStringLiteral("\" is not."));
    edit->setFocus();
    edit->selectAll();
  }
  return false;
}

void CSetupDlg::OnSerialClicked() {
  m_bSerial = 1;
  m_bEthernet = 0;
  DoDataExchange(false, false);
}

void CSetupDlg::OnEthernetClicked() {
  m_bSerial = 0;
  m_bEthernet = 1;
  DoDataExchange(false, false);
}

std::string CSetupDlg::ChosenPortName() const {
  const QString text = m_comboPort->currentText();
  const int index = m_comboPort->currentIndex();
  if (index >= 0 && m_comboPort->itemText(index) == text) return PortNameOf(*m_comboPort, index).toStdString();
  const QString typed = text.trimmed();
  if (typed.isEmpty()) return m_strComPort;  // nothing chosen, nothing typed: the port stays
  // A typed name of a listed port, in any case, is that port.
  const int listed = m_comboPort->findText(typed, Qt::MatchFixedString);
  if (listed >= 0) return PortNameOf(*m_comboPort, listed).toStdString();
  return typed.toStdString();
}

void CSetupDlg::OnOK() {
  // The values read before a refused field are kept, as is the port name.
  DoDataExchange(true, false);
  m_strComPort = ChosenPortName();
  if (!DoDataExchange(true, true)) return;
  accept();
}

CSetupDlg::~CSetupDlg() = default;

bool CSetupDlg::TestRunning() const { return connectionTest_ && connectionTest_->Running(); }

void CSetupDlg::UpdateTestButton() {
  const bool runUnderWay = hooks_.runUnderWay && hooks_.runUnderWay();
  test_->setEnabled(!runUnderWay && !TestRunning());
}

void CSetupDlg::ShowTestLine(const QString& line) { testResult_->appendPlainText(line); }

void CSetupDlg::ShowTestStep(const CheckStep& step) {
  testSteps_.push_back(step);
  QString line = QStringLiteral("  ") + QString::fromStdString(CheckVerdictMark(step.verdict)) + QLatin1Char(' ') +
                 QString::fromStdString(step.what);
  if (!step.detail.empty()) line += QStringLiteral(": ") + QString::fromStdString(step.detail);
  ShowTestLine(line);
}

std::optional<CommSettings> CSetupDlg::ShownValues() {
  CommSettings values;
  // As update.ini is read: serial stands in when neither is checked.
  values.SerialActive = serial_->isChecked() || !ethernet_->isChecked() ? 1 : 0;
  values.EthernetActive = values.SerialActive != 0 ? 0 : 1;
  values.ComPort = ChosenPortName();
  values.IpAddress = ipAddress_->text().toStdString();
  bool usable = true;
  const auto number = [&](QLineEdit* edit, std::int32_t& value, const char* what) {
    if (ParseFieldInteger(edit->text(), value) && value >= 0 && value <= kMaxField) return;
    usable = false;
    ShowTestStep({std::string(what) + " is a whole number from 0 to 65535", CheckVerdict::Problem,
                  std::string("\"").append(edit->text().toStdString()).append("\" is not")});
  };
  if (values.EthernetActive != 0) {
    number(udpPort_, values.UdpPort, "the UDP port of the radio");
    number(passcode_, values.Passcode, "the passcode of the radio");
  }
  if (!usable) return std::nullopt;
  return values;
}

void CSetupDlg::OnTestConnection() {
  const bool runUnderWay = hooks_.runUnderWay && hooks_.runUnderWay();
  if (runUnderWay || TestRunning()) return;
  connectionTest_.reset();
  testSteps_.clear();
  testedRadio_.reset();
  testResult_->clear();
  const std::optional<CommSettings> values = ShownValues();
  if (!values) return;
  if (values->SerialActive != 0) {
    ShowTestLine(QStringLiteral("Testing the serial port ") + QString::fromStdString(values->ComPort) +
                 QStringLiteral(":"));
  } else {
    ShowTestLine(QStringLiteral("Testing the radio at %1, UDP port %2, passcode %3:")
                     .arg(QString::fromStdString(values->IpAddress))
                     .arg(values->UdpPort)
                     .arg(values->Passcode));
  }
  if (hooks_.beforeTest) hooks_.beforeTest();
  ConnectionTest::Handlers handlers;
  handlers.onStep = [this](const CheckStep& step) { ShowTestStep(step); };
  handlers.onAsking = [this] {
    ShowTestLine(QStringLiteral("  Asking the radio for its model and DSP version (up to 10 seconds)..."));
  };
  handlers.onFinished = [this](const std::optional<RadioIdentified>& radio) {
    testedRadio_ = radio;
    UpdateTestButton();
  };
  connectionTest_ = std::make_unique<ConnectionTest>(*values, std::move(handlers));
  connectionTest_->Start();
  UpdateTestButton();
}

bool RunSetupCommand(QWidget* parent, RadioSession& session, SetupDlgHooks hooks) {
  CommSettings& settings = session.Settings();
  const auto runUnderWay = [&session] {
    const FlashRun& run = session.Engine().Run();
    return run.Busy != 0 || run.State != RunState::Idle;
  };
  if (!hooks.runUnderWay) hooks.runUnderWay = runUnderWay;
  if (!hooks.beforeTest) {
    // Between runs the window keeps its serial port open; the test would find
    // it held as if by another program.
    hooks.beforeTest = [&session, runUnderWay] {
      CRadioPort& port = session.Links().SerialPort();
      if (!runUnderWay() && port.IsPortOpen()) port.ClosePort();
    };
  }
  CSetupDlg dialog(parent, std::move(hooks));
  dialog.m_strComPort = settings.ComPort;
  dialog.m_bSerial = settings.SerialActive;
  dialog.m_bEthernet = settings.EthernetActive;
  dialog.m_nUdpPort = settings.UdpPort;
  dialog.m_nPasscode = settings.Passcode;
  dialog.m_strIpAddress = settings.IpAddress;
  FlashRun& run = session.Engine().Run();
  dialog.m_bVerifyAfterUpdate = run.VerifyAfter == VerifyAfterUpdate::Always ? 1 : 0;
  const bool accepted = dialog.DoModal() == QDialog::Accepted;
  if (accepted) {
    run.IgnoreErrors = dialog.m_bStopOnErrors != 0 ? 0 : 1;
    run.VerifyAfter = dialog.m_bVerifyAfterUpdate != 0 ? VerifyAfterUpdate::Always : VerifyAfterUpdate::WhenNotConfirmed;
    // Kept at once, as the file chosen last is.
    StoreVerifyAfterUpdate(session.SettingsFile(), dialog.m_bVerifyAfterUpdate != 0);
  }
  settings.ComPort = dialog.m_strComPort;
  settings.Passcode = dialog.m_nPasscode;
  settings.IpAddress = dialog.m_strIpAddress;
  settings.UdpPort = dialog.m_nUdpPort;
  settings.SerialActive = dialog.m_bSerial != 0 ? 1 : 0;
  settings.EthernetActive = dialog.m_bEthernet != 0 ? 1 : 0;
  return accepted;
}

}  // namespace flash::ui
