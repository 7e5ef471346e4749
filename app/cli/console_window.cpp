#include "cli/console_window.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>

#include "engine/result_dialogs.h"
#include "logs/logs.h"

namespace flash::cli {
namespace {

// Clears the terminal line the cursor is on and returns to its start.
constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

std::string ConsoleText(std::string_view text) {
  // Every comment line of a file passes through here: written in place, not pushed back.
  std::string result(text.size(), '\0');
  char* out = result.data();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') continue;
    *out++ = c == '\n' || c == '\t' || (byte >= 0x20 && byte != 0x7F) ? c : '?';
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

ConsoleWindow::ConsoleWindow(std::ostream& out, std::ostream& err, bool terminal, SteadySeconds now)
    : out_(out),
      err_(err),
      terminal_(terminal),
      now_(now ? std::move(now) : SteadySeconds(SteadyClockSeconds)),
      flushContext_(std::make_unique<QObject>()) {}

ConsoleWindow::~ConsoleWindow() { out_.flush(); }

void ConsoleWindow::SetTimer(int timerId, int milliseconds) { timers_.Set(timerId, milliseconds); }

void ConsoleWindow::KillTimer(int timerId) { timers_.Kill(timerId); }

bool ConsoleWindow::TimerRunning(int timerId) const { return timers_.Running(timerId); }

void ConsoleWindow::SetLogPaneText(const std::string& text) {
  // What was written stays on the console: a new log (empty at the start of a
  // run) goes on below it.
  WriteLogText(ConsoleText(text));
}

void ConsoleWindow::AppendLogPaneText(std::string_view text) { WriteLogText(ConsoleText(text)); }

void ConsoleWindow::WriteLogText(std::string_view text) {
  if (text.empty()) return;
  EraseBar();
  out_ << text;
  logAtLineStart_ = text.back() == '\n';
  // The bar comes back once the log has finished its line.
  if (logAtLineStart_) DrawBar();
  FlushSoon();
}

void ConsoleWindow::FlushSoon() {
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      flushContext_.get(),
      [this] {
        flushQueued_ = false;
        out_.flush();
      },
      Qt::QueuedConnection);
}

void ConsoleWindow::EraseBar() {
  if (!barShown_) return;
  out_ << kEraseLine;
  barShown_ = false;
}

void ConsoleWindow::DrawBar() {
  if (!terminal_ || !progress_) return;
  if (!logAtLineStart_) {
    out_ << '\n';
    logAtLineStart_ = true;
  }
  out_ << kEraseLine << FormatProgressBar(*progress_, meter_.Rate());
  barShown_ = true;
}

void ConsoleWindow::EndCurrentLine() {
  EraseBar();
  if (!logAtLineStart_) {
    out_ << '\n';
    logAtLineStart_ = true;
  }
  out_.flush();
}

void ConsoleWindow::ShowProgress(const LineProgress& progress) {
  if (!progress_) meter_.Reset();
  progress_ = progress;
  meter_.Observe(progress, now_());
  if (terminal_) {
    DrawBar();
  } else if (meter_.WantsPlainLine()) {
    if (!logAtLineStart_) out_ << '\n';
    out_ << "Progress: " << FormatProgressText(progress, meter_.Rate()) << '\n';
    logAtLineStart_ = true;
  } else {
    return;  // nothing written: what the log left waits for its own flush
  }
  out_.flush();
}

void ConsoleWindow::SetStatusPane(int /*pane*/, const std::string& /*text*/) {
  // The panes repeat what the run's events tell (progress, the radio) and what
  // the log says (the mode): the console shows those instead.
}

void ConsoleWindow::EndProgress() {
  EraseBar();
  progress_.reset();
  out_.flush();
}

void ConsoleWindow::ShowRadio(const std::string& name) {
  if (name.empty() || name == radioModel_) return;
  radioModel_ = name;
  EndCurrentLine();
  out_ << " Radio: " << ConsoleText(name) << '\n';
  DrawBar();
  out_.flush();
}

std::optional<std::string> ConsoleWindow::ChooseOpenFile(const OpenFileRequest&) { return chosenFile_; }

void ConsoleWindow::MessageBox(const std::string& text) {
  EndCurrentLine();
  err_ << ConsoleText(text) << '\n';
  err_.flush();
  DrawBar();
  out_.flush();
}

void ConsoleWindow::ShowDialog(int resourceId) {
  EndCurrentLine();
  if (const auto dialog = FindResultDialog(resourceId)) {
    out_ << "\n[" << dialog->caption << "]\n" << ConsoleText(dialog->text) << "\n\n";
  } else {
    out_ << "\n[Dialog " << resourceId << "]\n\n";
  }
  DrawBar();
  out_.flush();
}

void ConsoleWindow::WarningBeep() {
  if (!terminal_) return;
  out_ << '\a';
  out_.flush();
}

}  // namespace flash::cli
