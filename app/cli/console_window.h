#pragma once
// The window of the command-line program: what the engine shows in a window,
// written to the console instead. The log pane becomes the log text as it is
// appended (flushed once the window thread's loop turns, so a run of comment
// lines is one write to the console, not two a line), message boxes go to the
// error stream (the log's line saying the same gives way to it), and a dialog
// prints its caption and text and returns at once.
// The status panes are not shown: the run's events drive the progress (a bar
// on a terminal, a few plain lines otherwise) and the radio's line. Timers are
// Qt timers on the window thread; their expiries go to the timer handler.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/progress_display.h"
#include "qt_host/qt_window_timers.h"
#include "services/window_services.h"

class QObject;

namespace flash::cli {

class ConsoleWindow final : public WindowServices {
 public:
  // Seconds on a steady clock, for the progress rate.
  using SteadySeconds = std::function<double()>;

  // terminal: out is a terminal, so the progress bar is redrawn in place and
  // the warning beep sounds.
  ConsoleWindow(std::ostream& out, std::ostream& err, bool terminal, SteadySeconds now = {});
  ~ConsoleWindow() override;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // The file that the open-file dialog answers with; unset, it answers as cancelled.
  void SetChosenFile(std::string path) { chosenFile_ = std::move(path); }
  // Called on the window thread at every expiry of a running timer.
  void SetTimerHandler(std::function<void(int timerId)> onTimer) { timers_.SetHandler(std::move(onTimer)); }

  bool TimerRunning(int timerId) const;

  // The run's progress; EndProgress takes the bar away (the run has ended).
  void ShowProgress(const LineProgress& progress);
  void EndProgress();
  // The radio the run talks to, once.
  void ShowRadio(const std::string& name);
  // A line of its own between the log's lines (what --verbose adds).
  void ShowNote(const std::string& text);
  // Quiet: nothing but message boxes (errors) is shown; the caller prints the verdict.
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // Ends whatever the console holds on its current line (the progress bar, an
  // unfinished log line), so that the next output starts a line of its own.
  void EndCurrentLine();

  // WindowServices
  void SetTimer(int timerId, int milliseconds) override;
  void KillTimer(int timerId) override;
  void SetLogPaneText(const std::string& text) override;
  void AppendLogPaneText(std::string_view text) override;
  void ShowLogPane() override {}
  void HideSplash() override {}
  void SetStatusPane(int pane, const std::string& text) override;
  std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
  void MessageBox(const std::string& text) override;
  void ShowDialog(int resourceId) override;
  void WarningBeep() override;

 private:
  void WriteLogText(std::string_view text);
  void ReleaseHeldLine();
  // Flushes the output when the window thread's loop next turns.
  void FlushSoon();
  void EraseBar();
  void DrawBar();

  std::ostream& out_;
  std::ostream& err_;
  bool terminal_;
  bool quiet_ = false;
  SteadySeconds now_;
  std::optional<std::string> chosenFile_;
  QtWindowTimers timers_;

  bool logAtLineStart_ = true;  // the last log character written ended a line
  std::string heldLine_;        // the log's last whole line, not yet written
  std::optional<LineProgress> progress_;
  ProgressMeter meter_;
  bool barShown_ = false;       // the progress bar occupies the current line
  std::string radioModel_;      // the radio as last shown


  // The receiver of the queued flush: gone with this window, and the flush with it.
  std::unique_ptr<QObject> flushContext_;
  bool flushQueued_ = false;
};

// Console text from a window text: line ends become "\n" and other control
// characters (which could move the cursor or change the terminal) become '?'.
std::string ConsoleText(std::string_view text);

}  // namespace flash::cli
