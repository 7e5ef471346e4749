#pragma once
// The window services of the main window, on Qt: the engine's timers as
// QTimers (periodic until killed), the log pane (appended text is gathered
// and added to the pane once the window thread's loop turns, so that the
// lines of a long run of comments are laid out together), the status panes, the
// open-file dialog (opened beside the file chosen last; replaceable, so tests
// answer it themselves), message boxes, the result dialogs by resource number
// and the warning beep. Every modal call runs a nested event loop, in which
// replies and timer expiries keep reaching the engine.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QStringDecoder>

#include "qt_host/qt_window_timers.h"
#include "services/window_services.h"

class QLabel;
class QObject;
class QPlainTextEdit;
class QWidget;

namespace flash::ui {

class ClientArea;

// Answers the open-file dialog: the chosen path, or nothing when cancelled.
using FileChooser = std::function<std::optional<std::string>(const OpenFileRequest& request)>;

// Where the open-file dialog opens: a folder, and a file selected in it
// (either empty: the dialog's own choice).
struct FileDialogStart {
  QString directory;
  QString selection;
};

// The dialog's start for the file chosen last: its folder while the folder is
// there, and the file itself selected while it is there.
FileDialogStart FileDialogStartFor(const std::string& lastFile);

// The modal open-file dialog of the platform, with the request's title,
// filters and default extension, opened where start says.
std::optional<std::string> ChooseFileWithDialog(QWidget* parent, const OpenFileRequest& request,
                                                const FileDialogStart& start = {});

// The log text as the pane shows it: line ends become line breaks, a lone
// carriage return is dropped, and other control characters show as '?'.
QString LogPaneText(std::string_view text);

class FrameWindowServices final : public WindowServices {
 public:
  FrameWindowServices(QWidget& window, ClientArea& client, QPlainTextEdit& logPane, std::array<QLabel*, 3> panes);
  ~FrameWindowServices() override;
  FrameWindowServices(const FrameWindowServices&) = delete;
  FrameWindowServices& operator=(const FrameWindowServices&) = delete;

  // Called on the window thread at every expiry of a running timer.
  void SetTimerHandler(std::function<void(int timerId)> onTimer) { timers_.SetHandler(std::move(onTimer)); }
  // Replaces the open-file dialog; an empty chooser brings the dialog back.
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  bool TimerRunning(int timerId) const;
  // The file chosen last: the open-file dialog opens beside it. Every file
  // chosen becomes the last one, and is handed to onChosen.
  void SetLastFile(std::string path) { lastFile_ = std::move(path); }
  const std::string& LastFile() const { return lastFile_; }
  void SetFileChosenHandler(std::function<void(const std::string& path)> onChosen) {
    onFileChosen_ = std::move(onChosen);
  }
  // Adds the log text gathered since the last turn of the loop to the pane now.
  void FlushLogPane();

  // WindowServices
  void SetTimer(int timerId, int milliseconds) override;
  void KillTimer(int timerId) override;
  void SetLogPaneText(const std::string& text) override;
  void AppendLogPaneText(std::string_view text) override;
  void ShowLogPane() override;
  void HideSplash() override;
  void SetStatusPane(int pane, const std::string& text) override;
  std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
  void MessageBox(const std::string& text) override;
  void ShowDialog(int resourceId) override;
  void WarningBeep() override;

 private:
  QWidget& window_;
  ClientArea& client_;
  QPlainTextEdit& logPane_;
  std::array<QLabel*, 3> panes_;
  FileChooser chooser_;
  std::string lastFile_;
  std::function<void(const std::string& path)> onFileChosen_;
  QtWindowTimers timers_;
  // Decodes appended text; keeps a character split between two appends.
  QStringDecoder logDecoder_{QStringDecoder::Utf8};
  QString pendingLog_;  // appended, not yet in the pane
  // The receiver of the queued flush: gone with these services, and the flush with it.
  std::unique_ptr<QObject> flushContext_;
  bool flushQueued_ = false;
};

}  // namespace flash::ui
