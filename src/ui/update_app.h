#pragma once
// The application object: makes the main window, shows it, and lets the
// command line turn error checking off. The QApplication comes first and
// runs the event loop; this object is made after it and destroyed before it,
// and its destruction destroys the main window, which saves the settings.
//
// A first start (no update.ini yet) opens the Setup dialog as soon as the
// window system has shown the window, before anything else: the operator picks
// the port and confirms error checking, and OK writes update.ini at once. The command
// line is applied after that dialog: update.ini keeps the operator's choice,
// and an argument still turns checking off for this run of the program.
//
// While it lives it can take commands from a second start of the program
// (`--command N`, see command_channel.h) and route them to the window.
//
// The program's end by a signal or with the desktop session is an ordinary
// end: a run under way is stopped through the engine, the window closes, and
// update.ini is written (main wires the signals to these operations). A run
// stopped that way makes the exit status 130.

#include <QStringList>
#include <memory>

#include "ui/main_frame.h"

namespace flash::ui {
class CommandServer;
class WindowShownWatch;
}

namespace flash::ui {

class CUpdateApp {
 public:
  // arguments: the whole command line, the program's name first.
  explicit CUpdateApp(QStringList arguments, FrameOptions options = {});
  ~CUpdateApp();
  CUpdateApp(const CUpdateApp&) = delete;
  CUpdateApp& operator=(const CUpdateApp&) = delete;

  // Start-up: creates and shows the main window, then applies the command
  // line; on a first start, queues the Setup dialog, which applies it after.
  // False when the program cannot start.
  bool InitInstance();

  // Takes commands from outside under the socket name (after InitInstance).
  // False when another window of this user takes them, or the socket fails.
  bool ServeCommands(const QString& name);
  // Commands taken from outside and routed to the window so far (a disabled
  // one counts: it was routed, and did nothing).
  int CommandsCarriedOut() const { return commandsCarriedOut_; }

  // The program is about to end (a signal, the event loop's end): stops a
  // run under way, with the reason in comms.txt, and closes the window as
  // its Quit does. The settings are written when the window goes.
  void CloseForShutdown(const char* reason);
  // The desktop session is ending and may end the program without another
  // word: stops a run under way and writes update.ini now. The window stays.
  void SaveForSessionEnd();
  // The program's exit status, given the event loop's: 130 once a run under
  // way was stopped for the program's end (a signal, the session's end), as
  // the command line ends a stopped run; otherwise the loop's own.
  int ExitStatus(int loopStatus) const;
  static constexpr int kRunStoppedStatus = 130;

  CMainFrame* MainFrame() const { return frame_.get(); }
  // A first start whose Setup has not yet been closed: the command line waits for it.
  bool FirstStartPending() const { return firstStartPending_; }

 private:
  void OpenSetupOnceTheWindowIsShown();
  void RunFirstStartSetup();
  void ApplyCommandLine();
  void StopRunUnderWay(const char* reason);

  QStringList arguments_;
  FrameOptions options_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<WindowShownWatch> setupWatch_;
  bool firstStartPending_ = false;
  bool firstStartSetupOpen_ = false;
  int commandsCarriedOut_ = 0;
  bool runStopped_ = false;
  // Goes before the window, and a command not yet carried out with it.
  std::unique_ptr<CommandServer> commands_;
};

}  // namespace flash::ui
