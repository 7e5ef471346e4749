#pragma once
// The main window: menu "MainMenu", the status bar of three panes, the log
// pane over the client area (hidden until a run starts) and the splash picture
// behind it. It owns the run's parts (engine, links, logs, settings) and only
// routes: menu commands to the engine or the dialogs, replies and timer
// expiries to the engine. Settings are read when it is made and written when
// it is destroyed; a close request is refused while a run is Busy.
//
// Around a run it shows what the run's events tell (run_view.h): a progress
// bar above the status bar, and the line a run's end leaves in the log, which
// also stays below the log pane (where a screen reader announces it) until
// the next run. A bar above the log pane says when error checking is off, with
// a button to turn it on; Process > Stop (Escape) stops a run once confirmed.
// The keys the menu shows work with the menus closed. The open-file dialog
// opens beside the file chosen last (last_file.h). The log pane wraps its
// lines, and the status panes keep their places through a run.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "engine/flash_engine.h"
#include "link/framing/radio_links.h"
#include "logs/logs.h"
#include "session/radio_session.h"
#include "settings/settings.h"
#include "ui/frame_services.h"

class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QPlainTextEdit;

namespace flash::ui {

class ClientArea;
class ErrorCheckingBar;
class RunProgressBar;
class RunView;

struct FrameOptions {
  // update.ini, read at creation and written at destruction; empty: the one
  // in the current directory at creation.
  std::string settingsPath;
  std::string commsLogPath = "comms.txt";
};

class CMainFrame final : public QMainWindow {
 public:
  explicit CMainFrame(FrameOptions options = {});
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // A command by id: the menu's, and those without an item (32770, 32778,
  // 32784). A disabled command does nothing.
  void OnCommand(int commandId);
  bool CommandEnabled(int commandId) const;
  // The arguments after the program's name: any argument at all turns
  // error checking off (IgnoreErrors 1) for this run of the program.
  void ApplyCommandLine(const QStringList& arguments);
  // Replaces the open-file dialog of a run's start (tests answer it themselves).
  void SetFileChooser(FileChooser chooser);

  RadioSession& Session() { return *session_; }
  FlashEngine& Engine() { return session_->Engine(); }
  Logs& RunLogs() { return session_->RunLogs(); }
  CommSettings& Settings() { return session_->Settings(); }
  RadioLinks& Links() { return session_->Links(); }
  FrameWindowServices& Services() { return *services_; }
  const std::string& SettingsFile() const { return session_->SettingsFile(); }

  QAction* CommandAction(int commandId) const;
  QMenu* Menu(int index) const;
  QPlainTextEdit* LogPane() const { return logPane_; }
  QLabel* StatusPane(int pane) const { return panes_.at(static_cast<std::size_t>(pane)); }
  ClientArea* Client() const { return client_; }
  bool ShowBitmap() const;

  // Brings the error-checking bar, Verify's explanation and the command
  // states up to date with the run record; after every command and dialog,
  // and as a run starts and ends.
  void UpdateRunIndicators();
  ErrorCheckingBar* ErrorBar() const { return errorBar_; }
  RunProgressBar* ProgressBar() const { return progress_; }
  // The line the last run's end left in the log, shown below the log pane
  // until the next run starts.
  QLabel* OutcomeNote() const { return outcomeNote_; }
  // Where the run's events reach the window (tests feed it their own).
  RunObserver& RunEvents();
  // The question Stop asks, while it is open.
  QMessageBox* StopQuestion() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The window is active again, after a dialog of its own or another program:
  // the error policy may have changed meanwhile.
  void changeEvent(QEvent* event) override;

 private:
  void CreateMenu();
  void CreateStatusBar();
  void UpdateCommandStates();
  void RouteCommand(int commandId);
  // What shows around a run, and the run's events that feed it.
  void AddRunParts();
  void AskToStopRun();
  void ShowOutcome();

  ClientArea* client_ = nullptr;
  QPlainTextEdit* logPane_ = nullptr;
  std::array<QLabel*, 3> panes_{};
  std::map<int, QAction*> actions_;
  std::array<QMenu*, 3> menus_{};

  std::unique_ptr<FrameWindowServices> services_;
  std::unique_ptr<RadioSession> session_;

  ErrorCheckingBar* errorBar_ = nullptr;
  RunProgressBar* progress_ = nullptr;
  QLabel* outcomeNote_ = nullptr;
  std::unique_ptr<RunView> runView_;
  QPointer<QMessageBox> stopQuestion_;
};

}  // namespace flash::ui
