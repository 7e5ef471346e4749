#include "ui/main_frame.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "engine/radio_models.h"
#include "ui/about_dlg.h"
#include "ui/accessibility.h"
#include "ui/client_area.h"
#include "ui/command_ids.h"
#include "ui/dialog_look.h"
#include "ui/error_checking_bar.h"
#include "ui/last_file.h"
#include "ui/run_progress_bar.h"
#include "ui/run_view.h"
#include "ui/setup_dlg.h"
#include "report/support_files.h"
#include "ui/support_report_command.h"
#include "ui/verify_after_update.h"
#include "update_icon.xpm"

namespace flash::ui {
namespace {

constexpr int kPaneWidth = 200;
// What the status bar puts between and around its panes, at most.
constexpr int kStatusBarSpacing = 8;

// A status pane that keeps its place whatever it shows: as wide as kPaneWidth
// (or its widest text) while the window has room, never narrower than its
// widest text, so a text that changes during a run moves nothing and is never cut.
class StatusPaneLabel final : public QLabel {
 public:
  StatusPaneLabel(QWidget* parent, QStringList widestTexts, int preferredWidth)
      : QLabel(parent), widestTexts_(std::move(widestTexts)), preferredWidth_(preferredWidth) {}

  QSize sizeHint() const override { return {std::max(preferredWidth_, Needed()), QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {Needed(), QLabel::minimumSizeHint().height()}; }

 private:
  int Needed() const {
    int widest = 0;
    for (const QString& text : widestTexts_) widest = std::max(widest, fontMetrics().horizontalAdvance(text));
    return widest + 2 * (frameWidth() + margin()) + fontMetrics().averageCharWidth();
  }

  QStringList widestTexts_;
  int preferredWidth_;
};

// The texts each pane may show at its widest: the progress of a large file,
// the radio's models, the run's modes and an unknown model's DSP version.
QStringList WidestPaneTexts(int pane) {
  if (pane == 0) return {QStringLiteral("88888 of 88888 Lines Processed")};
  if (pane == 1) {
    QStringList models;
    for (const RadioModel& model : RadioModelTable()) models << QString::fromUtf8(model.statusText);
    return models;
  }
  return {QStringLiteral("Program Flash"), QStringLiteral("Verify Flash"), QStringLiteral("DSP VERSION 88.888")};
}

// The one line a run's end leaves in the log, as the outcome note shows it.
QString OutcomeNoteText(const std::string& account) { return LogPaneText(account).trimmed(); }

}  // namespace

CMainFrame::CMainFrame(FrameOptions options) {
  setWindowTitle(QStringLiteral("Varnex Zanthe32 Flash Update Utility"));
  setWindowIcon(QPixmap(update_icon_xpm));
  // The platform's usual size for a new main window.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) resize(screen->availableSize() * 3 / 4);

  CreateMenu();
  CreateStatusBar();
  client_ = new ClientArea(this);
  setCentralWidget(client_);
  logPane_ = new QPlainTextEdit(client_);
  logPane_->setObjectName(QStringLiteral("LogPane"));
  logPane_->setReadOnly(true);
  // Read line by line with the keyboard, and by a screen reader, like any text.
  logPane_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  logPane_->setAccessibleName(QStringLiteral("Log"));
  logPane_->setAccessibleDescription(QStringLiteral("What each run did, and what to do next."));
  logPane_->setFrameShape(QFrame::NoFrame);
  // Every line readable without scrolling sideways: long lines wrap at the
  // pane's edge, a record with no blank in it wherever it must.
  logPane_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  logPane_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  logPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logPane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  logPane_->setGeometry(0, 0, 150, 150);
  logPane_->hide();
  client_->SetLogPane(logPane_);
  client_->SetWidgetBelow(statusBar());

  services_ = std::make_unique<FrameWindowServices>(*this, *client_, *logPane_, panes_);
  session_ = std::make_unique<RadioSession>(*services_, SessionOptions{options.settingsPath, options.commsLogPath});
  services_->SetTimerHandler([this](int timerId) { session_->OnTimer(timerId); });
  AddRunParts();
}

CMainFrame::~CMainFrame() {
  session_->SaveSettings();
  session_->SetObserver(nullptr);
}

void CMainFrame::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  // Each key the menu shows does what the item does, with the menu closed
  // too: the window holds the action. The text names the key as before.
  const auto item = [this](QMenu* menu, const char* text, int commandId, QKeySequence key = {}) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    connect(action, &QAction::triggered, this, [this, commandId] { OnCommand(commandId); });
    actions_[commandId] = action;
    if (!key.isEmpty()) {
      action->setShortcut(key);
      action->setShortcutContext(Qt::WindowShortcut);
      addAction(action);
    }
    return action;
  };
  menus_[0] = bar->addMenu(QStringLiteral("&Process"));
  item(menus_[0], "&Update Radio\tF2", ID_UPDATE_RADIO, QKeySequence(Qt::Key_F2));
  item(menus_[0], "&Verify Program\tF3", ID_VERIFY_PROGRAM, QKeySequence(Qt::Key_F3));
  menus_[0]->addSeparator();
  item(menus_[0], "&Quit\tAlt-X", ID_APP_EXIT, QKeySequence(Qt::ALT | Qt::Key_X));
  menus_[1] = bar->addMenu(QStringLiteral("&Settings"));
  item(menus_[1], "Setup...", ID_SETUP);
  menus_[2] = bar->addMenu(QStringLiteral("&Help"));
  item(menus_[2], "&About Update\tF1", ID_APP_ABOUT, QKeySequence(Qt::Key_F1));
  item(menus_[2], "Save Report for Support...", ID_SAVE_REPORT);
  for (QMenu* menu : menus_) connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  for (std::size_t pane = 0; pane < panes_.size(); ++pane) {
    const int index = static_cast<int>(pane);
    auto* label = new StatusPaneLabel(bar, WidestPaneTexts(index), index == 0 ? 0 : kPaneWidth);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("StatusPane%1").arg(pane));
    if (pane == 0) {
      bar->addWidget(label, 1);
    } else {
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      bar->addPermanentWidget(label);
    }
    panes_[pane] = label;
  }
  panes_[0]->setText(QStringLiteral(" "));
  panes_[2]->setText(QString());
  // The window is never made narrower than its panes' widest texts (the main
  // window asks the status bar for a set minimum, not for its hint): the
  // panes, the status bar's spacing around each, and its size grip.
  int needed = bar->style()->pixelMetric(QStyle::PM_SizeGripSize, nullptr, bar);
  for (const QLabel* pane : panes_) needed += pane->minimumSizeHint().width() + kStatusBarSpacing;
  bar->setMinimumWidth(needed + 2 * kStatusBarSpacing);
}

void CMainFrame::UpdateCommandStates() {
  for (const auto& [commandId, action] : actions_) action->setEnabled(CommandEnabled(commandId));
}

bool CMainFrame::CommandEnabled(int commandId) const {
  const FlashEngine& engine = session_->Engine();
  if (commandId == ID_APP_EXIT) return engine.Run().Busy == 0;
  if (commandId == ID_STOP_RUN) return engine.RunActive() && !engine.Identifying();
  return engine.CommandEnabled(commandId);
}

void CMainFrame::OnCommand(int commandId) {
  RouteCommand(commandId);
  // A command or its dialog may have changed the error policy or ended a run.
  UpdateRunIndicators();
}

void CMainFrame::RouteCommand(int commandId) {
  if (!CommandEnabled(commandId)) return;
  switch (commandId) {
    case ID_APP_ABOUT:
      RunAboutCommand(this);
      return;
    case ID_APP_EXIT:
      close();
      return;
    case ID_SETUP:
      RunSetupCommand(this, Session());
      return;
    case ID_SAVE_REPORT:
      RunSaveReportCommand(this, report::SupportFilesFor(Session().SettingsFile(), Session().CommsLogFile()));
      return;
    case ID_STOP_RUN:
      AskToStopRun();
      return;
    default:
      Engine().OnCommand(commandId);
      return;
  }
}

void CMainFrame::ApplyCommandLine(const QStringList& arguments) {
  // For this session only: update.ini keeps the operator's own setting.
  if (!arguments.isEmpty()) Session().SetSessionIgnoreErrors(1);
  UpdateRunIndicators();
}

void CMainFrame::SetFileChooser(FileChooser chooser) { services_->SetFileChooser(std::move(chooser)); }

QAction* CMainFrame::CommandAction(int commandId) const {
  const auto found = actions_.find(commandId);
  return found == actions_.end() ? nullptr : found->second;
}

QMenu* CMainFrame::Menu(int index) const { return menus_.at(static_cast<std::size_t>(index)); }

bool CMainFrame::ShowBitmap() const { return client_->ShowBitmap(); }

// Around a run: what its events tell, the error-checking bar, Stop, and the
// file chosen last.

void CMainFrame::AddRunParts() {
  // Above the status bar, whose progress pane stays the engine's.
  progress_ = new RunProgressBar(this);
  outcomeNote_ = new QLabel(this);
  // Shown as a run ends: a screen reader announces it as it appears.
  SetAccessibleRole(*outcomeNote_, QAccessible::Notification);
  outcomeNote_->setObjectName(QStringLiteral("RunOutcome"));
  outcomeNote_->setTextFormat(Qt::PlainText);
  outcomeNote_->setWordWrap(true);
  outcomeNote_->setFrameShape(QFrame::StyledPanel);
  outcomeNote_->setMargin(outcomeNote_->fontMetrics().averageCharWidth());
  outcomeNote_->hide();
  runView_ = std::make_unique<RunView>(RunLogs(), *progress_, [this] {
    // A question about a run that has ended has no answer left to give.
    if (QMessageBox* question = stopQuestion_.data(); question != nullptr && !runView_->RunUnderWay())
      question->done(QMessageBox::No);
    ShowOutcome();
    UpdateRunIndicators();
    // Again once the engine has finished with the event (Busy, the result dialog).
    QMetaObject::invokeMethod(this, [this] { UpdateRunIndicators(); }, Qt::QueuedConnection);
  });
  session_->SetObserver(runView_.get());

  // The bar goes above the client area, so the log pane still fills the area.
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  errorBar_ = new ErrorCheckingBar(central);
  column->addWidget(errorBar_);
  column->addWidget(takeCentralWidget(), 1);
  column->addWidget(outcomeNote_);
  column->addWidget(progress_);
  setCentralWidget(central);
  errorBar_->SetTurnOnHandler([this] {
    if (runView_->RunUnderWay()) return;
    Engine().Run().IgnoreErrors = 0;  // as "Stop On Errors" checked in the Setup dialog
    UpdateRunIndicators();
  });
  // Verify, greyed, says why.
  menus_[0]->setToolTipsVisible(true);

  auto* stop = new QAction(QStringLiteral("&Stop\tEsc"), this);
  connect(stop, &QAction::triggered, this, [this] { OnCommand(ID_STOP_RUN); });
  stop->setShortcut(QKeySequence(Qt::Key_Escape));
  stop->setShortcutContext(Qt::WindowShortcut);
  addAction(stop);
  const QList<QAction*> items = menus_[0]->actions();
  menus_[0]->insertAction(items.value(items.indexOf(CommandAction(ID_VERIFY_PROGRAM)) + 1), stop);
  actions_[ID_STOP_RUN] = stop;

  services_->SetLastFile(LoadLastFile(SettingsFile()));
  Engine().Run().VerifyAfter = LoadVerifyAfterUpdate(SettingsFile());
  services_->SetFileChosenHandler([this](const std::string& path) { StoreLastFile(SettingsFile(), path); });
  UpdateRunIndicators();
}

void CMainFrame::UpdateRunIndicators() {
  const int ignoreErrors = Engine().Run().IgnoreErrors;
  errorBar_->Follow(ignoreErrors, runView_->RunUnderWay());
  const QString why = ignoreErrors != 0
                          ? QStringLiteral("Verify needs error checking on: turn it on in Settings > Setup...")
                          : QString();
  QAction* verify = CommandAction(ID_VERIFY_PROGRAM);
  verify->setStatusTip(why);
  verify->setToolTip(why);
  UpdateCommandStates();
}

RunObserver& CMainFrame::RunEvents() { return *runView_; }

void CMainFrame::ShowOutcome() {
  if (runView_->RunUnderWay()) {
    outcomeNote_->hide();
    return;
  }
  const QString text = OutcomeNoteText(runView_->LastAccount());
  if (text.isEmpty()) return;
  outcomeNote_->setText(text);
  // Appearing is what makes a screen reader say it.
  outcomeNote_->hide();
  outcomeNote_->show();
}

QMessageBox* CMainFrame::StopQuestion() const { return stopQuestion_; }

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && errorBar_ != nullptr) UpdateRunIndicators();
}

void CMainFrame::AskToStopRun() {
  if (stopQuestion_) return;  // already asked
  const int run = runView_->RunsStarted();
  const QString text =
      runView_->Mode() == RunMode::Verify
          ? QStringLiteral("Stop the verify now?\n\nNothing more is sent to the radio. A verify changes nothing in "
                           "the radio.")
          : QStringLiteral("Stop the %1 now?\n\nNothing more is sent to the radio, and the radio may not work until "
                           "it is updated again.")
                .arg(runView_->Mode() == RunMode::Testing ? QStringLiteral("testing run") : QStringLiteral("update"));
  QMessageBox box(QMessageBox::Warning, ProgramName(), text, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  ApplyDialogLook(box);
  stopQuestion_ = &box;
  const int answer = box.exec();
  stopQuestion_ = nullptr;
  // The run may have ended while the question was open, and a later run is not the one asked about.
  if (answer != QMessageBox::Yes || run != runView_->RunsStarted() || !CommandEnabled(ID_STOP_RUN)) return;
  Engine().StopByOperator("Stopped by the operator");
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (Engine().Run().Busy != 0) {
    event->ignore();
    return;
  }
  RunLogs().CloseCommsLog();
  event->accept();
}

}  // namespace flash::ui
