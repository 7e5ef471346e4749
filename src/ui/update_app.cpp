#include "ui/update_app.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "ui/command_channel.h"
#include "ui/setup_dlg.h"

namespace flash::ui {

namespace {

// How long a first start waits for its window to be shown before it opens
// Setup all the same.
constexpr int kSetupWaitForWindowMs = 5000;

}  // namespace

// Calls onShown once, when the window system first shows the window.
class WindowShownWatch final : public QObject {
 public:
  WindowShownWatch(QWindow& window, std::function<void()> onShown) : window_(&window), onShown_(std::move(onShown)) {
    window.installEventFilter(this);
  }
  ~WindowShownWatch() override {
    if (window_) window_->removeEventFilter(this);
  }
  WindowShownWatch(const WindowShownWatch&) = delete;
  WindowShownWatch& operator=(const WindowShownWatch&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed() && onShown_) {
      std::function<void()> onShown = std::move(onShown_);
      onShown_ = nullptr;
      onShown();
    }
    return false;
  }

 private:
  QPointer<QWindow> window_;
  std::function<void()> onShown_;
};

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
  // The command line follows the operator's choice in the first start's Setup.
  if (firstStart) {
    firstStartPending_ = true;
    OpenSetupOnceTheWindowIsShown();
    return true;
  }
  ApplyCommandLine();
  return true;
}

void CUpdateApp::OpenSetupOnceTheWindowIsShown() {
  // The dialog belongs over the window, so it waits until the window system
  // has put the window on the screen. Shown any earlier, the dialog can name
  // as its owner a window the window manager does not know yet: it is then
  // kept as a window of its own, and the main window, mapped after it, covers
  // it, so the operator sees the window alone with its Setup hidden behind.
  QWindow* window = frame_->windowHandle();
  if (window == nullptr || window->isExposed()) {
    QTimer::singleShot(0, frame_.get(), [this] { RunFirstStartSetup(); });
    return;
  }
  setupWatch_ = std::make_unique<WindowShownWatch>(*window, [this] {
    // From the loop, not from inside the window system's event.
    QTimer::singleShot(0, frame_.get(), [this] { RunFirstStartSetup(); });
  });
  // A window that is never shown (started minimised, say) still gets its Setup.
  QTimer::singleShot(kSetupWaitForWindowMs, frame_.get(), [this] { RunFirstStartSetup(); });
}

void CUpdateApp::ApplyCommandLine() {
  // After the settings were loaded: the command line overrides them for this
  // run of the program, and the value is saved at exit.
  frame_->ApplyCommandLine(arguments_.mid(1));
}

bool CUpdateApp::ServeCommands(const QString& name) {
  if (!frame_) return false;
  // As from the menu: a disabled command does nothing.
  commands_ = std::make_unique<CommandServer>([this](int commandId) {
    frame_->OnCommand(commandId);
    ++commandsCarriedOut_;
  });
  if (commands_->Listen(name)) return true;
  commands_.reset();
  return false;
}

void CUpdateApp::StopRunUnderWay(const char* reason) {
  if (!frame_) return;
  // The program's status tells a script the run was cut short.
  if (frame_->Engine().RunActive()) runStopped_ = true;
  frame_->Engine().StopByOperator(reason);  // does nothing between runs
}

int CUpdateApp::ExitStatus(int loopStatus) const { return runStopped_ ? kRunStoppedStatus : loopStatus; }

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
  // Once: whichever of the window's showing and the wait for it comes first.
  if (!firstStartPending_ || firstStartSetupOpen_) return;
  firstStartSetupOpen_ = true;
  setupWatch_.reset();
  // The operator's choice of port and error checking is kept from the start,
  // not only when the window closes. The dialog's own rule holds: OK takes
  // "Stop On Errors" (checked as it opens), Cancel leaves the defaults.
  if (RunSetupCommand(frame_.get(), frame_->Session())) frame_->Session().SaveSettings();
  firstStartSetupOpen_ = false;
  firstStartPending_ = false;
  ApplyCommandLine();
}

}  // namespace flash::ui
