/*
 * Passes `--command` numbers from a second start to the running window over a per-user local
 * socket. CommandServerName picks the socket path inside a folder that IsPrivateFolder has
 * checked, and FindCommandOption reads the number from the arguments. The window's CommandServer
 * checks each caller's user id and reads one short line. It answers "ok" or "refused", hangs up,
 * and queues onCommand_ on the event loop. SendCommandToWindow checks the server's user id, writes
 * the number and waits for one answer line.
 */
#include "ui/command_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QTimer>
#include <utility>

#include "engine/flash_run.h"

namespace flash::ui {
namespace {

// A command is a few digits; a longer line is no command.
constexpr qint64 kMaxLine = 32;
// How long a window that is there takes to accept a connection.
constexpr int kProbeMs = 500;

// The option is matched both as a whole argument and as a prefix followed by '='.
const QString kOption = QStringLiteral("--command");

std::string OctalMode(mode_t mode) {
  char text[8];
  // Only the permission and special bits are kept. For example, a folder mode of 040755 gives
  // "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool IsOutsideCommand(int commandId) {
  // The error text in FindCommandOption lists these commands by number, so the two must change
  // together.
  return commandId == ID_QUERY_MODE || commandId == ID_TOGGLE_IGNORE_ERRORS || commandId == ID_TESTING_MODE;
}

bool IsPrivateFolder(const std::string& path, std::string& why) {
  struct stat info {};
  // lstat, not stat, is used, so a link to a folder fails the folder test below.
  if (::lstat(path.c_str(), &info) != 0) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = path + " is not a folder";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    why = path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    return false;
  }
  // Any group or other bit fails the check. 0700 passes; 0710 and 0755 do not.
  if ((info.st_mode & 077) != 0) {
    why = path + " may be entered or changed by other users (mode " + OctalMode(info.st_mode) + ")";
    return false;
  }
  return true;
}

std::optional<QString> CommandServerName(std::string& error, const std::string& temporary) {
  const std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
  std::string why;
  // An empty or relative value, or a folder that fails the check, falls through to the temporary
  // folder.
  if (!runtime.empty() && runtime.front() == '/' && IsPrivateFolder(runtime, why)) {
    return QString::fromStdString(runtime + "/flash-updater.commands");
  }
  // Without a runtime folder of its own: one in /tmp, made for this user alone.
  const std::string folder = temporary + "/flash-updater-" + std::to_string(::geteuid());
  // An existing folder is accepted here because it may be left from an earlier run. The check
  // below still rejects it if another user made it or opened it up.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!IsPrivateFolder(folder, why)) {
    error = "the command socket's folder is not safe: " + why;
    return std::nullopt;
  }
  return QString::fromStdString(folder + "/commands");
}

std::optional<unsigned> PeerUserId(int socketDescriptor) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // A negative descriptor means the socket has none. SO_PEERCRED reports the user the peer process
  // runs as.
  if (socketDescriptor < 0 || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return std::nullopt;
  }
  return static_cast<unsigned>(peer.uid);
}

CommandOption FindCommandOption(const QStringList& arguments) {
  CommandOption option;
  // Only the first occurrence of the option counts, because the loop returns on it.
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString value;
    if (argument == kOption) {
      option.present = true;
      // `--command` as the last argument leaves the value empty, which gives the "needs a command
      // number" error.
      if (i + 1 < arguments.size()) value = arguments[i + 1];
    } else if (argument.startsWith(kOption + QLatin1Char('='))) {
      option.present = true;
      value = argument.mid(kOption.size() + 1);
    } else {
      continue;
    }
    bool number = false;
    // toInt fails on empty or non-numeric text such as "12x", so number stays false.
    const int commandId = value.toInt(&number);
    if (number && IsOutsideCommand(commandId)) {
      option.commandId = commandId;
    } else {
      option.error = (value.isEmpty() ? std::string("--command needs a command number")
                                      : std::string("\"") + value.toStdString() + "\" is not a command the window takes") +
                     ": 32770 (query mode), 32778 (error checking on or off) or 32784 (testing mode)";
    }
    return option;
  }
  return option;
}

CommandServer::CommandServer(std::function<void(int)> onCommand) : onCommand_(std::move(onCommand)) {
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    // Every connection waiting when the signal fires is taken in one pass.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      // Only this user's own programs may send commands.
      if (PeerUserId(static_cast<int>(socket->socketDescriptor())) != ::geteuid()) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Serve runs on each arrival of data. A line not yet complete waits for the next readyRead.
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Serve(*socket); });
    }
  });
}

CommandServer::~CommandServer() = default;

bool CommandServer::Listen(const QString& name) {
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    // A successful connection means a live window of this user is listening, so its socket must
    // not be removed.
    if (probe.waitForConnected(kProbeMs)) return false;  // another window of this user takes them
  }
  // What is left there is the socket of a window that did not end cleanly.
  QLocalServer::removeServer(name);
  // UserAccessOption limits the socket file to this user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(name);
}

void CommandServer::Serve(QLocalSocket& socket) {
  if (!socket.canReadLine()) {
    // A peer that sends more than 32 bytes without a line end is cut off rather than buffered. For
    // example, 40 bytes with no newline are dropped.
    if (socket.bytesAvailable() > kMaxLine) {
      socket.abort();
      socket.deleteLater();
    }
    return;
  }
  bool number = false;
  // trimmed strips the line end and spaces, so "32770\n" reads as 32770.
  const int commandId = socket.readLine(kMaxLine + 1).trimmed().toInt(&number);
  const bool taken = number && IsOutsideCommand(commandId);
  socket.write(taken ? "ok\n" : "refused\n");
  // Exactly one command is taken per connection.
  socket.disconnectFromServer();
  // Carried out from the event loop, not from inside the socket's handler: a
  // command may open a modal dialog.
  if (taken) QTimer::singleShot(0, &server_, [this, commandId] { onCommand_(commandId); });
}

CommandDelivery SendCommandToWindow(const QString& name, int commandId, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) {
    return {false, "no flash-updater window of this user is running to take the command (" +
                       socket.errorString().toStdString() + " at " + name.toStdString() + ")"};
  }
  // The window at the other end must be this user's: another's would be told nothing.
  const std::optional<unsigned> peer = PeerUserId(static_cast<int>(socket.socketDescriptor()));
  // Also reached when the peer's id cannot be read; the message then gives no uid.
  if (peer != ::geteuid()) {
    return {false, "the socket " + name.toStdString() + " belongs to a program of another user" +
                       (peer ? " (uid " + std::to_string(*peer) + ")" : std::string()) + ": the command was not sent"};
  }
  socket.write(QByteArray::number(commandId) + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return {false, "the window did not take the command"};
  // Each wait may take up to timeoutMs, so a reply that trickles in can take longer than timeoutMs
  // in all.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeoutMs)) return {false, "the window did not answer"};
  }
  const QByteArray answer = socket.readLine(kMaxLine + 1).trimmed();
  // Any answer other than exactly "ok", "refused" included, counts as refused.
  if (answer == "ok") return {true, {}};
  return {false, "the window refused the command " + std::to_string(commandId)};
}

}  // namespace flash::ui
