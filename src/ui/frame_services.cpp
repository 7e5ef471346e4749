#include "ui/frame_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

#include "ui/client_area.h"
#include "ui/dialog_look.h"
#include "ui/result_dlg.h"

namespace flash::ui {

namespace {

// The bytes the pane shows, before decoding: byte by byte, so that text cut
// anywhere gives the same bytes piece by piece as whole.
std::string LogPaneBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') continue;
    const bool printable = c == '\n' || c == '\t' || (byte >= 0x20 && byte != 0x7F);
    shown.push_back(printable ? c : '?');
  }
  return shown;
}

}  // namespace

QString LogPaneText(std::string_view text) {
  const std::string shown = LogPaneBytes(text);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

FileDialogStart FileDialogStartFor(const std::string& lastFile) {
  if (lastFile.empty()) return {};
  const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(lastFile)));
  const QDir folder = file.absoluteDir();
  if (!folder.exists()) return {};
  return {folder.absolutePath(), file.isFile() ? file.absoluteFilePath() : QString()};
}

std::optional<std::string> ChooseFileWithDialog(QWidget* parent, const OpenFileRequest& request,
                                                const FileDialogStart& start) {
  QFileDialog dialog(parent, QString::fromStdString(request.title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const FileFilter& filter : request.filters) {
    const QString name = QString::fromStdString(filter.name);
    const QString pattern = QString::fromStdString(filter.pattern);
    // "Firmware Files(*.ruf)" already names its pattern the way the dialog reads it.
    filters << (name.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')) ? name
                                                                             : name + QStringLiteral(" (") + pattern +
                                                                                   QLatin1Char(')'));
  }
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!start.directory.isEmpty()) dialog.setDirectory(start.directory);
  if (!start.selection.isEmpty()) {
    dialog.selectFile(start.selection);
  } else if (!request.initialName.empty() && request.initialName.find_first_of("*?") == std::string::npos) {
    // A wildcard as the initial name only repeats the filter; a real name is proposed.
    dialog.selectFile(QString::fromStdString(request.initialName));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(chosen.first()).toStdString();
}

FrameWindowServices::FrameWindowServices(QWidget& window, ClientArea& client, QPlainTextEdit& logPane,
                                         std::array<QLabel*, 3> panes)
    : window_(window),
      client_(client),
      logPane_(logPane),
      panes_(panes),
      flushContext_(std::make_unique<QObject>()) {}

FrameWindowServices::~FrameWindowServices() = default;

void FrameWindowServices::SetTimer(int timerId, int milliseconds) { timers_.Set(timerId, milliseconds); }

void FrameWindowServices::KillTimer(int timerId) { timers_.Kill(timerId); }

bool FrameWindowServices::TimerRunning(int timerId) const { return timers_.Running(timerId); }

void FrameWindowServices::SetLogPaneText(const std::string& text) {
  // What was gathered for the old text, and a character it left unfinished, go with it.
  pendingLog_.clear();
  logDecoder_.resetState();
  QScrollBar* scroll = logPane_.verticalScrollBar();
  const bool following = scroll->value() >= scroll->maximum();
  logPane_.setPlainText(LogPaneText(text));
  if (following) scroll->setValue(scroll->maximum());
}

void FrameWindowServices::AppendLogPaneText(std::string_view text) {
  const std::string shown = LogPaneBytes(text);
  pendingLog_ += logDecoder_.decode(QByteArrayView(shown.data(), static_cast<qsizetype>(shown.size())));
  if (pendingLog_.isEmpty() || flushQueued_) return;
  // Nothing is drawn before the loop turns anyway; one insertion then lays
  // out many lines at once, where one per append would lay out each line
  // (and the line being written again with every piece of it).
  flushQueued_ = true;
  QMetaObject::invokeMethod(flushContext_.get(), [this] { FlushLogPane(); }, Qt::QueuedConnection);
}

void FrameWindowServices::FlushLogPane() {
  flushQueued_ = false;
  if (pendingLog_.isEmpty()) return;
  // A pane scrolled to its end follows the log; one scrolled back stays where it is.
  QScrollBar* scroll = logPane_.verticalScrollBar();
  const bool following = scroll->value() >= scroll->maximum();
  QTextCursor end(logPane_.document());
  end.movePosition(QTextCursor::End);
  end.insertText(pendingLog_);
  pendingLog_.clear();
  if (following) scroll->setValue(scroll->maximum());
}

void FrameWindowServices::ShowLogPane() { logPane_.show(); }

void FrameWindowServices::HideSplash() { client_.SetShowBitmap(false); }

void FrameWindowServices::SetStatusPane(int pane, const std::string& text) {
  if (pane < 0 || pane >= static_cast<int>(panes_.size())) return;
  QLabel* label = panes_[static_cast<std::size_t>(pane)];
  label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  label->repaint();
}

std::optional<std::string> FrameWindowServices::ChooseOpenFile(const OpenFileRequest& request) {
  std::optional<std::string> chosen =
      chooser_ ? chooser_(request) : ChooseFileWithDialog(&window_, request, FileDialogStartFor(lastFile_));
  if (chosen) {
    lastFile_ = *chosen;
    if (onFileChosen_) onFileChosen_(lastFile_);
  }
  return chosen;
}

void FrameWindowServices::MessageBox(const std::string& text) {
  ShowMessageBox(&window_, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void FrameWindowServices::ShowDialog(int resourceId) { ShowResultDialog(&window_, resourceId); }

void FrameWindowServices::WarningBeep() { QApplication::beep(); }

}  // namespace flash::ui
