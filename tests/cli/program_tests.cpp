// The program itself, run as a child process in a temporary working directory
// (update.ini and comms.txt live in the current directory).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../link/serial/pty_pair.h"
#include "cli_test_support.h"
#include "flash_version.h"
#include "temp_dir.h"

namespace flash::cli {
namespace {

using testing::Bytes;
using testing::IntelRecord;
using testing::SegmentRecord;

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

class CliProgram : public ::testing::Test {
 protected:
  Finished Run(const std::vector<std::string>& arguments) {
    testing::EnsureQtApp();
    QStringList list;
    for (const auto& argument : arguments) list << QString::fromStdString(argument);
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir_.Path().string()));
    process.start(QStringLiteral(CLI_PROGRAM), list);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(process.waitForFinished(60000));
    Finished finished;
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = process.readAllStandardOutput().toStdString();
    finished.err = process.readAllStandardError().toStdString();
    return finished;
  }
  Finished Run(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return Run(words);
  }
  // Runs the program with the signal already pending when it starts (blocked
  // and raised between fork and exec), as a signal that comes in its first
  // moments; the exit status, or 128 + the signal that ended it.
  int RunWithSignalPending(int signal, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{CLI_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string directory = dir_.Path().string();
    const pid_t child = ::fork();
    if (child == 0) {
      // Only calls that are safe between fork and exec.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, signal);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      ::kill(::getpid(), signal);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.Path() / name); }
  std::string Ini() const { return flash::testing::ReadFileBytes(dir_.File("update.ini")); }

  std::string GoodFile() const {
    return SegmentRecord(0x1000) + IntelRecord(0x00, 0x0000, Bytes(16)) + IntelRecord(0x00, 0x0010, Bytes(16)) +
           IntelRecord(0x01, 0, {});
  }
  std::string DamagedFile() const {
    return SegmentRecord(0x1000) + IntelRecord(0x00, 0x0000, Bytes(16), 1) + IntelRecord(0x01, 0, {});
  }

  flash::testing::TempDir dir_;
};

TEST_F(CliProgram, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    const Finished help = Run(option);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: flash-update-cli COMMAND FILE [OPTIONS]\n", 0), 0U) << help.out;
    EXPECT_NE(help.out.find("Exit status:\n"), std::string::npos);
    EXPECT_NE(help.out.find("  64   bad usage"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  const Finished version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("flash-update-cli ") + flash::kProjectVersion + "\n");
  EXPECT_FALSE(Exists("update.ini"));
}

TEST_F(CliProgram, BadUsageExits64) {
  dir_.Write("710.ruf", GoodFile());
  for (const char* line : {"", "program 710.ruf", "update", "update 710.ruf 710.ruf", "update 710.ruf --bogus",
                           "update 710.ruf --udp nohost", "update 710.ruf --ignore-errors --check-errors",
                           "check 710.ruf --check-errors", "ports 710.ruf", "ports --port /dev/ttyS0"}) {
    const Finished run = Run(line);
    EXPECT_EQ(run.status, 64) << line;
    EXPECT_NE(run.err.find("Try 'flash-update-cli --help'"), std::string::npos) << line << ": " << run.err;
    EXPECT_EQ(run.out, "") << line;
  }
  EXPECT_FALSE(Exists("update.ini"));
  EXPECT_FALSE(Exists("comms.txt"));
}

// Whatever serial ports this machine has, each is shown with its access and
// the --port value that names it, or the empty list says so; nothing is written.
TEST_F(CliProgram, PortsListsThisMachinesSerialPorts) {
  const Finished run = Run("ports");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  if (run.out.rfind("No serial ports found.\n", 0) != 0) {
    std::istringstream lines(run.out);
    std::string heading;
    std::getline(lines, heading);
    EXPECT_NE(heading.find(" serial port"), std::string::npos) << run.out;
    std::size_t blocks = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("/dev/", 0) == 0) ++blocks;
    }
    EXPECT_EQ(heading.substr(0, heading.find(' ')), std::to_string(blocks)) << run.out;
    const auto count = [&run](const std::string& what) {
      std::size_t n = 0;
      for (auto at = run.out.find(what); at != std::string::npos; at = run.out.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("\n  Access:         you may "), blocks) << run.out;
    EXPECT_EQ(count("\n  Choose it with: --port "), blocks) << run.out;
  }
  EXPECT_FALSE(Exists("update.ini"));
  EXPECT_FALSE(Exists("comms.txt"));
}

TEST_F(CliProgram, ChecksFilesWithoutARadio) {
  dir_.Write("710_good.ruf", GoodFile());
  dir_.Write("710_bad.ruf", DamagedFile());

  const Finished good = Run("check 710_good.ruf");
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("Model number: 710"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("  00010000-0001001F  32 bytes"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("The file is sound."), std::string::npos) << good.out;

  const Finished bad = Run("check 710_bad.ruf");
  EXPECT_EQ(bad.status, 4);
  EXPECT_NE(bad.out.find("  line 2 has a checksum error"), std::string::npos) << bad.out;

  const Finished missing = Run("check 710_none.ruf");
  EXPECT_EQ(missing.status, 4);
  EXPECT_NE(missing.err.find("Unable to open file"), std::string::npos) << missing.err;
  EXPECT_FALSE(Exists("update.ini"));
}

// check and a run read the same check: whatever check calls damaged, an update
// refuses before it opens the link, and the other way round.
TEST_F(CliProgram, CheckAndUpdateAgreeOnEveryDamagedFile) {
  const std::string record = IntelRecord(0x00, 0x0000, Bytes(16));
  const std::string end = IntelRecord(0x01, 0, {});
  const std::string bare = record.substr(0, record.size() - 2);
  struct Case {
    const char* name;
    std::string text;
    const char* where;
  };
  const Case cases[] = {
      {"two_records", SegmentRecord(0x1000) + bare + record + end, "  line 2 has more after its checksum"},
      {"cr_alone", bare + "\r" + bare + "\r" + end, "  line 1 ends in a carriage return alone"},
      {"empty", "", "  the file holds no data record"},
      {"cut_short", SegmentRecord(0x1000) + record, "  line 2 is the last data record"},
      {"long_line", bare + std::string(250, ' ') + "\r\n" + end, "  line 1 is longer than 254 characters"},
  };
  const std::string port = dir_.File("no-such-port");
  for (const Case& c : cases) {
    const std::string name = std::string("710_") + c.name + ".ruf";
    dir_.Write(name, c.text);
    const Finished check = Run("check " + name);
    EXPECT_EQ(check.status, 4) << c.name << ": " << check.out;
    EXPECT_NE(check.out.find(c.where), std::string::npos) << c.name << ": " << check.out;
    const Finished update = Run({"update", name, "--port", port, "--check-errors"});
    EXPECT_EQ(update.status, 4) << c.name << ": " << update.out << update.err;
  }
  // The operator's word lets a file without an end record through, and nothing else.
  EXPECT_EQ(Run({"update", "710_cut_short.ruf", "--port", port, "--check-errors", "--force"}).status, 5);
  EXPECT_EQ(Run({"update", "710_two_records.ruf", "--port", port, "--check-errors", "--force"}).status, 4);
  EXPECT_FALSE(Exists("comms.txt"));
}

TEST_F(CliProgram, LeavesUpdateIniAloneUnlessAsked) {
  const std::string ini = "; the operator's own notes\r\n[SERIAL INTERFACE]\r\nCOMPORT=/dev/ttyS3\r\n"
                          "STOP ON ERRORS=0\r\n[OTHER]\r\nKEY=value\r\n";
  dir_.Write("update.ini", ini);
  dir_.Write("710_bad.ruf", DamagedFile());

  // Options change the settings of this run only.
  const Finished missing = Run("update 710_none.ruf --port /dev/ttyS9 --ignore-errors");
  EXPECT_EQ(missing.status, 4);
  EXPECT_NE(missing.err.find("710_none.ruf: no such file"), std::string::npos) << missing.err;
  const Finished damaged = Run("update 710_bad.ruf --udp 127.0.0.1:9 --passcode 7");
  EXPECT_EQ(damaged.status, 4);
  EXPECT_NE(damaged.err.find("The update was not started: line 2"), std::string::npos) << damaged.err;
  EXPECT_EQ(Ini(), ini);
  EXPECT_FALSE(Exists("comms.txt"));  // nothing went to a radio
}

TEST_F(CliProgram, SavesTheEffectiveSettingsWhenAsked) {
  dir_.Write("710_bad.ruf", DamagedFile());

  // A fresh installation: error checking is off, and the operator is told so.
  const Finished fresh = Run("update 710_bad.ruf");
  EXPECT_EQ(fresh.status, 4);
  EXPECT_NE(fresh.err.find("error checking is off"), std::string::npos) << fresh.err;
  EXPECT_NE(fresh.err.find("--check-errors"), std::string::npos) << fresh.err;
  EXPECT_FALSE(Exists("update.ini"));

  const Finished saved = Run("update 710_bad.ruf --udp 127.0.0.1:49999 --passcode 1234 --check-errors --save-settings");
  EXPECT_EQ(saved.status, 4);
  EXPECT_NE(saved.out.find("Settings saved to "), std::string::npos) << saved.out;
  EXPECT_EQ(saved.err.find("error checking is off"), std::string::npos) << saved.err;
  const std::string ini = Ini();
  for (const char* line : {"STOP ON ERRORS=0", "IP ADDRESS=127.0.0.1", "UDP PORT=49999", "PASSCODE=1234",
                           "ETHERNET=1", "SERIAL=0", "COMPORT=COM1"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
  }

  // The next run reads them: error checking stays on without the option.
  const Finished next = Run("update 710_bad.ruf");
  EXPECT_EQ(next.status, 4);
  EXPECT_EQ(next.err.find("error checking is off"), std::string::npos) << next.err;
  EXPECT_EQ(Ini(), ini);
}

TEST_F(CliProgram, ALinkThatCannotBeOpenedExits5) {
  dir_.Write("710.ruf", GoodFile());
  const std::string port = dir_.File("no-such-port");
  const Finished run = Run({"update", "710.ruf", "--port", port, "--check-errors"});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.err.find(port), std::string::npos) << run.err;  // the link says which port failed
  EXPECT_NE(run.err.find("the link to the radio could not be opened (exit status 5)"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("comms.txt"));
}

TEST_F(CliProgram, ASignalInTheFirstMomentsEndsWith130BeforeAnythingIsOpened) {
  struct Case {
    int signal;
    std::vector<std::string> arguments;  // "PORT": a pseudo-terminal nobody answers on
  };
  const Case cases[] = {
      {SIGTERM, {"update", "710.ruf", "--port", "PORT", "--check-errors"}},
      {SIGINT, {"update", "710.ruf", "--port", "PORT", "--check-errors"}},
      {SIGHUP, {"verify", "710.ruf", "--port", "PORT", "--check-errors"}},
      {SIGTERM, {"check", "710.ruf"}},
      {SIGTERM, {"--version"}},
  };
  dir_.Write("710.ruf", GoodFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << " " << c.arguments[0]);
    flash::testing::PtyPair radio;
    std::vector<std::string> arguments = c.arguments;
    for (auto& word : arguments) {
      if (word == "PORT") word = radio.SlavePath();
    }
    EXPECT_EQ(RunWithSignalPending(c.signal, arguments), 130);
    EXPECT_FALSE(Exists("comms.txt"));                            // the run never began
    EXPECT_EQ(radio.Receive(std::chrono::milliseconds(0)), "");  // nothing was sent
  }
}

TEST_F(CliProgram, VerifyNeedsErrorChecking) {
  dir_.Write("710.ruf", GoodFile());
  const Finished fresh = Run("verify 710.ruf");
  EXPECT_EQ(fresh.status, 64);
  EXPECT_NE(fresh.err.find("verify needs error checking on"), std::string::npos) << fresh.err;
  EXPECT_NE(fresh.err.find("--check-errors"), std::string::npos) << fresh.err;

  // Any value but 0 keeps Verify disabled, as in the window.
  dir_.Write("update.ini", "[SERIAL INTERFACE]\nSTOP ON ERRORS=5\n");
  const Finished five = Run("verify 710.ruf --save-settings");
  EXPECT_EQ(five.status, 64);
  EXPECT_NE(five.err.find("STOP ON ERRORS=5"), std::string::npos) << five.err;
  EXPECT_EQ(Ini(), "[SERIAL INTERFACE]\nSTOP ON ERRORS=5\n");
  EXPECT_FALSE(Exists("comms.txt"));
}

}  // namespace
}  // namespace flash::cli
