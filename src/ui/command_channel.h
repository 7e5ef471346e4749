#pragma once
// Commands from outside: a second start of the window program with
// `--command N` hands N to the window this user already has running, over a
// local socket, and ends. The window routes N through its own OnCommand, so a
// command that is disabled there does nothing, as from the menu.
//
// On the socket: the client writes the command's number and a line end; the
// window answers "ok" (taken; carried out once the event loop turns) or
// "refused" (not a command it takes from outside), and hangs up.
//
// The socket lives in a folder no other user can enter or change, and each
// end checks that the other runs as this user, so a command never goes to, or
// comes from, someone else's program.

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
// $XDG_RUNTIME_DIR, or commands in <temporary>/flash-updater-<uid>/ where that
// is not set (or is not this user's own), a folder made with mode 0700.
// Nothing, with the reason in words, when the folder is not this user's alone.
std::optional<QString> CommandServerName(std::string& error, const std::string& temporary = "/tmp");

// Whether path is a folder of this user's alone: a real folder (not a link),
// owned by this user, that no one else may enter or change. False with the
// reason in words.
bool IsPrivateFolder(const std::string& path, std::string& why);

// The user id of the process at the other end of a connected local socket.
std::optional<unsigned> PeerUserId(int socketDescriptor);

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
