// The command socket's folder and the check of the program at the other end:
// a command never goes to, or comes from, another user's program. The other
// user is "nobody" in a child process (the checks need root to make one).

#include "ui/command_channel.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/command_ids.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Waits up to ten seconds for fd to be readable.
bool Readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, 10000) == 1;
}

// Runs body in a child process, as nobody when asNobody; the child's exit
// status, or -1. The parent's Qt events are handled meanwhile.
int RunChild(bool asNobody, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = -1;
  EXPECT_TRUE(ProcessEventsUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandFolder, OnlyAFolderOfThisUsersAloneWillDo) {
  flash::testing::TempDir dir;
  fs::create_directory(dir.Path() / "private");
  fs::permissions(dir.Path() / "private", fs::perms::owner_all);
  fs::create_directory(dir.Path() / "open");
  fs::permissions(dir.Path() / "open", fs::perms(0755));
  fs::create_directory_symlink(dir.Path() / "private", dir.Path() / "link");
  struct Case {
    const char* name;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {"private", true, ""},
      {"open", false, "may be entered or changed by other users (mode 0755)"},
      {"link", false, "is not a folder"},
      {"missing", false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(IsPrivateFolder(dir.File(c.name), why), c.ok);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.File("private").c_str(), kNobody, kNobody), 0);
    std::string why;
    EXPECT_FALSE(IsPrivateFolder(dir.File("private"), why));
    EXPECT_NE(why.find("belongs to another user (uid 65534)"), std::string::npos) << why;
  }
}

TEST(CommandFolder, TheRuntimeFolderOrAFolderMadeForThisUserAlone) {
  flash::testing::TempDir dir;
  const std::string runtime = dir.File("runtime");
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::string error;
  {
    ScopedVariable variable("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(CommandServerName(error, dir.File("tmp")), QString::fromStdString(runtime + "/flash-updater.commands"));
  }
  // A runtime folder others may enter is passed over, as is none at all.
  fs::permissions(runtime, fs::perms(0777));
  fs::create_directory(dir.File("tmp"));
  const std::string made = dir.File("tmp") + "/flash-updater-" + std::to_string(::geteuid());
  for (const char* value : {runtime.c_str(), ""}) {
    ScopedVariable variable("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(CommandServerName(error, dir.File("tmp")), QString::fromStdString(made + "/commands")) << error;
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
  }
  // Someone else got there first and made it open to all: no socket there.
  ScopedVariable variable("XDG_RUNTIME_DIR", "");
  fs::permissions(made, fs::perms(0777));
  EXPECT_FALSE(CommandServerName(error, dir.File("tmp")));
  EXPECT_NE(error.find("not safe"), std::string::npos) << error;
}

// A stranger's program listening where the window should be is told nothing,
// and the second start does not report success.
TEST(CommandPeer, NoCommandGoesToAnotherUsersProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  EnsureApp();
  flash::testing::TempDir dir;
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string path = dir.File("planted.commands");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::chmod(path.c_str(), 0777) != 0) {
      ::_exit(91);
    }
    if (::write(ready[1], "r", 1) != 1 || !Readable(listener)) ::_exit(92);
    const int connection = ::accept(listener, nullptr, nullptr);
    // The second start hangs up without a word: EOF, and not one byte.
    char byte = 0;
    if (!Readable(connection)) ::_exit(93);
    ::_exit(::read(connection, &byte, 1) == 0 ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const CommandDelivery delivery = SendCommandToWindow(QString::fromStdString(path), ID_TOGGLE_IGNORE_ERRORS);
  EXPECT_FALSE(delivery.delivered);
  EXPECT_NE(delivery.error.find("belongs to a program of another user (uid 65534)"), std::string::npos)
      << delivery.error;
  int status = -1;
  ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stranger heard the command";
  ::close(ready[0]);
  ::close(ready[1]);
}

// The window takes commands from this user's programs only, however the
// socket's rights were left.
TEST(CommandPeer, TheWindowTakesNoCommandFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  EnsureApp();
  flash::testing::TempDir dir;
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string path = dir.File("window.commands");
  std::vector<int> carriedOut;
  CommandServer server([&](int commandId) { carriedOut.push_back(commandId); });
  ASSERT_TRUE(server.Listen(QString::fromStdString(path)));
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);

  // Sends the command; 0 when the window answered "ok", 1 when it hung up without.
  const auto send = [&path](const char* command) {
    return [&path, command] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const sockaddr_un address = Address(path);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 91;
      if (::send(fd, command, std::strlen(command), MSG_NOSIGNAL) < 0) return 1;  // hung up already
      char answer[8] = {};
      if (!Readable(fd)) return 92;
      return ::read(fd, answer, sizeof answer - 1) > 0 && std::string(answer) == "ok\n" ? 0 : 1;
    };
  };
  EXPECT_EQ(RunChild(true, send("32778\n")), 1);
  EXPECT_EQ(RunChild(false, send("32770\n")), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !carriedOut.empty(); }));
  // The stranger came first; only this user's command was carried out.
  EXPECT_EQ(carriedOut, std::vector<int>{ID_QUERY_MODE});
}

}  // namespace
}  // namespace flash::ui::testing
