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

ConsoleWindow::~ConsoleWindow() {
  ReleaseHeldLine();
  out_.flush();
}

void ConsoleWindow::SetTimer(int timerId, int milliseconds) { timers_.Set(timerId, milliseconds); }

void ConsoleWindow::KillTimer(int timerId) { timers_.Kill(timerId); }

bool ConsoleWindow::TimerRunning(int timerId) const { return timers_.Running(timerId); }

void ConsoleWindow::SetLogPaneText(const std::string& text) {
  // What was written stays on the console: a new log (empty at the start of a
  // run) goes on below it.
  WriteLogText(ConsoleText(text));
}

void ConsoleWindow::AppendLogPaneText(std::string_view text) { WriteLogText(ConsoleText(text)); }

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

void ConsoleWindow::WriteLogText(std::string_view text) {
  if (text.empty() || quiet_) return;
  ReleaseHeldLine();
  // A whole last line waits until something else is written, so that a
  // message box saying the same can take its place: each message once.
  std::string_view now = text;
  if (text.size() >= 2 && text.back() == '\n') {
    const std::size_t before = text.rfind('\n', text.size() - 2);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    if (start > 0 || logAtLineStart_) {
      heldLine_ = std::string(text.substr(start));
      now = text.substr(0, start);
    }
  }
  if (!now.empty()) {
    EraseBar();
    out_ << now;
    logAtLineStart_ = now.back() == '\n';
    // The bar comes back once the log has finished its line.
    if (logAtLineStart_) DrawBar();
  }
  FlushSoon();
}

void ConsoleWindow::ReleaseHeldLine() {
  if (heldLine_.empty()) return;
  EraseBar();
  out_ << heldLine_;
  heldLine_.clear();
  logAtLineStart_ = true;
  DrawBar();
}

void ConsoleWindow::FlushSoon() {
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      flushContext_.get(),
      [this] {
        flushQueued_ = false;
        ReleaseHeldLine();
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
  ReleaseHeldLine();
  EraseBar();
  if (!logAtLineStart_) {
    out_ << '\n';
    logAtLineStart_ = true;
  }
  out_.flush();
}

void ConsoleWindow::ShowProgress(const LineProgress& progress) {
  if (quiet_) return;
  ReleaseHeldLine();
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
  ReleaseHeldLine();
  EraseBar();
  progress_.reset();
  out_.flush();
}

void ConsoleWindow::ShowRadio(const std::string& name) {
  if (name.empty() || name == radioModel_) return;
  radioModel_ = name;
  ShowNote("Radio: " + name);
}

void ConsoleWindow::ShowNote(const std::string& text) {
  if (quiet_) return;
  EndCurrentLine();
  out_ << ' ' << ConsoleText(text) << '\n';
  DrawBar();
  out_.flush();
}

std::optional<std::string> ConsoleWindow::ChooseOpenFile(const OpenFileRequest&) { return chosenFile_; }

void ConsoleWindow::MessageBox(const std::string& text) {
  // Each message once: a log line saying the same gives way to the message.
  const std::string shown = ConsoleText(text);
  if (!heldLine_.empty() && Trimmed(heldLine_) == Trimmed(shown)) heldLine_.clear();
  EndCurrentLine();
  err_ << shown << '\n';
  err_.flush();
  DrawBar();
  out_.flush();
}

void ConsoleWindow::ShowDialog(int resourceId) {
  // The program's own last line gives the verdict in quiet mode.
  if (quiet_) return;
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
  if (!terminal_ || quiet_) return;
  out_ << '\a';
  out_.flush();
}

}  // namespace flash::cli
