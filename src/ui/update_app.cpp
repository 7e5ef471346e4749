#include "ui/update_app.h"

#include <QTimer>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ui/command_channel.h"
#include "ui/setup_dlg.h"

namespace flash::ui {

CUpdateApp::CUpdateApp(QStringList arguments, FrameOptions options)
    : arguments_(std::move(arguments)), options_(std::move(options)) {}

CUpdateApp::~CUpdateApp() = default;

bool CUpdateApp::InitInstance() {
  // Sockets need no start-up here, and the light grey of the dialogs is set
  // by each dialog as it is made.
  frame_ = std::make_unique<CMainFrame>(options_);
  // The window has read update.ini; nothing writes it before the window goes.
  // A file that cannot even be looked at is no first start.
  std::error_code error;
  const bool firstStart = !std::filesystem::exists(frame_->SettingsFile(), error) && !error;
  frame_->show();
  frame_->repaint();
  // The first thing the event loop does, with the window up behind it; the
  // command line follows the operator's choice there.
  if (firstStart) {
    QTimer::singleShot(0, frame_.get(), [this] { RunFirstStartSetup(); });
    return true;
  }
  ApplyCommandLine();
  return true;
}

void CUpdateApp::ApplyCommandLine() {
  // After the settings were loaded: the command line overrides them for this
  // run of the program, and the value is saved at exit.
  frame_->ApplyCommandLine(arguments_.mid(1));
}

bool CUpdateApp::ServeCommands(const QString& name) {
  if (!frame_) return false;
  // As from the menu: a disabled command does nothing.
  commands_ = std::make_unique<CommandServer>([this](int commandId) { frame_->OnCommand(commandId); });
  if (commands_->Listen(name)) return true;
  commands_.reset();
  return false;
}

void CUpdateApp::StopRunUnderWay(const char* reason) {
  if (frame_) frame_->Engine().StopByOperator(reason);  // does nothing between runs
}

void CUpdateApp::CloseForShutdown(const char* reason) {
  if (!frame_) return;
  StopRunUnderWay(reason);
  frame_->close();
}

void CUpdateApp::SaveForSessionEnd() {
  if (!frame_) return;
  StopRunUnderWay("Stopped: the desktop session is ending");
  frame_->Session().SaveSettings();
}

void CUpdateApp::RunFirstStartSetup() {
  // The operator's choice of port and error checking is kept from the start,
  // not only when the window closes. The dialog's own rule holds: OK takes
  // "Stop On Errors" (checked as it opens), Cancel leaves the defaults.
  if (RunSetupCommand(frame_.get(), frame_->Session())) frame_->Session().SaveSettings();
  ApplyCommandLine();
}

}  // namespace flash::ui
