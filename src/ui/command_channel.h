#pragma once
// Commands from outside: a second start of the window program with
// `--command N` hands N to the window this user already has running, over a
// local socket, and ends. The window routes N through its own OnCommand, so a
// command that is disabled there does nothing, as from the menu.
//
// On the socket: the client writes the command's number and a line end; the
// window answers "ok" (taken; carried out once the event loop turns) or
// "refused" (not a command it takes from outside), and hangs up.

#include <QLocalServer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

namespace flash::ui {

// The commands a second start may send: 32770 (query mode), 32778 (error
// checking on and off), 32784 (testing mode).
bool IsOutsideCommand(int commandId);

// The socket's name, one per user: flash-updater.commands in
// $XDG_RUNTIME_DIR, or flash-updater-<uid>.commands in the temporary folder
// where that is not set.
QString CommandServerName();

// `--command N` or `--command=N` among the arguments (the program's name not
// included). present: the option is there; then either commandId or error.
struct CommandOption {
  bool present = false;
  std::optional<int> commandId;
  std::string error;
};
CommandOption FindCommandOption(const QStringList& arguments);

// The running window's end: takes commands while it lives.
class CommandServer {
 public:
  explicit CommandServer(std::function<void(int commandId)> onCommand);
  ~CommandServer();
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // Takes commands under name, unless another window of this user already
  // does (it keeps them) or the socket cannot be made: false then.
  bool Listen(const QString& name);

 private:
  void Serve(class QLocalSocket& socket);

  std::function<void(int)> onCommand_;
  QLocalServer server_;
};

// The second start's end: hands the command to the window and waits for its
// answer. False, with the reason in words, when no window takes it.
struct CommandDelivery {
  bool delivered = false;
  std::string error;
};
CommandDelivery SendCommandToWindow(const QString& name, int commandId, int timeoutMs = 5000);

}  // namespace flash::ui
