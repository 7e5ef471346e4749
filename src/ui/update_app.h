#pragma once
// The application object: makes the main window, shows it, and lets the
// command line turn error checking off. The QApplication comes first and
// runs the event loop; this object is made after it and destroyed before it,
// and its destruction destroys the main window, which saves the settings.
//
// A first start (no update.ini yet) opens the Setup dialog as soon as the
// event loop runs, before anything else: the operator picks the port and
// confirms error checking, and OK writes update.ini at once.
//
// While it lives it can take commands from a second start of the program
// (`--command N`, see command_channel.h) and route them to the window.

#include <QStringList>
#include <memory>

#include "ui/main_frame.h"

namespace flash::ui {
class CommandServer;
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
  // line; on a first start, queues the Setup dialog. False when the program
  // cannot start.
  bool InitInstance();

  // Takes commands from outside under the socket name (after InitInstance).
  // False when another window of this user takes them, or the socket fails.
  bool ServeCommands(const QString& name);

  CMainFrame* MainFrame() const { return frame_.get(); }

 private:
  void RunFirstStartSetup();

  QStringList arguments_;
  FrameOptions options_;
  std::unique_ptr<CMainFrame> frame_;
  // Goes before the window, and a command not yet carried out with it.
  std::unique_ptr<CommandServer> commands_;
};

}  // namespace flash::ui
