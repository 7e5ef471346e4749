// The program itself, run as a child process in a temporary working directory,
// with its configuration and state folders in that directory too.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../link/serial/pty_pair.h"
#include "cli/ports_command.h"
#include "cli_test_support.h"
#include "flash_version.h"
#include "logs/log_files.h"
#include "temp_dir.h"

namespace flash::cli {
namespace {

using testing::Bytes;
using testing::IntelRecord;
using testing::SegmentRecord;

using testing::Finished;

class CliProgram : public ::testing::Test {
 protected:
  // The child processes inherit these: nothing reaches the real home folder.
  CliProgram() {
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    ::unsetenv(kDevFolderVariable);
  }

  Finished Run(const std::vector<std::string>& arguments) {
    return testing::RunProgram(CLI_PROGRAM, dir_.Path().string(), arguments);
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
  // The user's own settings and logs, as the XDG variables above place them.
  static constexpr const char* kUserIni = "config/flash-updater/update.ini";
  static constexpr const char* kUserLog = "state/flash-updater/comms.txt";
  // Nothing was written anywhere: no settings and no log.
  void ExpectNothingWritten() const {
    EXPECT_FALSE(Exists("update.ini"));
    EXPECT_FALSE(Exists("comms.txt"));
    EXPECT_FALSE(Exists("config"));
    EXPECT_FALSE(Exists("state"));
  }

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
  for (const char* option : {"--version", "-V"}) {
    const Finished version = Run(option);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("flash-update-cli ") + flash::kProjectVersion + "\n");
  }
  ExpectNothingWritten();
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
  ExpectNothingWritten();
}

// The ports of a fake /dev: a USB adapter with a stable name a hundred
// characters long, and one without; as text and as JSON. Nothing is written.
TEST_F(CliProgram, PortsListsTheDevicesByTheirStableNames) {
  const std::filesystem::path dev = dir_.Path() / "dev";
  std::filesystem::create_directories(dev / "serial" / "by-id");
  dir_.Write("dev/ttyUSB0", "");
  dir_.Write("dev/ttyACM3", "");
  const std::string longName = "usb-FTDI_FT232R_USB_UART_" + std::string(60, 'A') + "-if00-port0";
  std::filesystem::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / longName);
  ::setenv(kDevFolderVariable, dev.c_str(), 1);
  const std::string devPath = std::filesystem::canonical(dev).string();
  const std::string byId = dev.string() + "/serial/by-id/" + longName;

  const Finished text = Run("ports");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.rfind("2 serial ports:\n\n" + devPath + "/ttyUSB0\n  By-id name:     " + byId + "\n", 0), 0U)
      << text.out;
  EXPECT_NE(text.out.find("  Choose it with: --port " + byId + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n" + devPath + "/ttyACM3\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  Choose it with: --port " + devPath + "/ttyACM3\n"), std::string::npos) << text.out;

  const Finished json = Run("ports --json");
  EXPECT_EQ(json.status, 0) << json.err;
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_EQ(object["schema"].toInt(), 1) << json.out;
  const QJsonArray list = object["ports"].toArray();
  ASSERT_EQ(list.size(), 2) << json.out;
  EXPECT_EQ(list[0].toObject()["path"].toString().toStdString(), devPath + "/ttyUSB0");
  EXPECT_EQ(list[0].toObject()["byId"].toString().toStdString(), byId);
  EXPECT_EQ(list[0].toObject()["port"].toString().toStdString(), byId);
  EXPECT_TRUE(list[0].toObject()["mayOpen"].toBool());
  // Not known, so not there: no stable name, no USB description, no reason to refuse.
  for (const char* absent : {"byId", "manufacturer", "product", "serialNumber", "usbId", "whyNot"}) {
    EXPECT_FALSE(list[1].toObject().contains(absent)) << absent;
  }
  ::unsetenv(kDevFolderVariable);
  ExpectNothingWritten();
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

  // As JSON: one object; the problem with its line and stable code.
  const Finished json = Run("check 710_bad.ruf --json");
  EXPECT_EQ(json.status, 4);
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_EQ(object["schema"].toInt(), 1) << json.out;
  EXPECT_EQ(object["model"].toInt(), 710);
  EXPECT_EQ(object["lines"].toObject()["data"].toInt(), 3);
  EXPECT_FALSE(object["sound"].toBool(true));
  EXPECT_EQ(object["exitStatus"].toInt(), 4);
  const QJsonArray problems = object["problems"].toArray();
  ASSERT_EQ(problems.size(), 1) << json.out;
  EXPECT_EQ(problems[0].toObject()["line"].toInt(), 2);
  EXPECT_EQ(problems[0].toObject()["code"].toString(), "checksum-error");

  const Finished unnamed = Run("check --json " + dir_.Write("firmware.ruf", GoodFile()));
  EXPECT_EQ(unnamed.status, 0);
  const QJsonObject sound = QJsonDocument::fromJson(QByteArray::fromStdString(unnamed.out)).object();
  EXPECT_TRUE(sound["sound"].toBool());
  EXPECT_FALSE(sound.contains("model")) << unnamed.out;  // no leading number: not known
  EXPECT_EQ(sound["ranges"].toArray()[0].toObject()["first"].toInteger(), 0x10000);
  EXPECT_EQ(sound["ranges"].toArray()[0].toObject()["bytes"].toInt(), 32);
  ExpectNothingWritten();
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
    const Finished update = Run({"update", name, "--port", port});
    EXPECT_EQ(update.status, 4) << c.name << ": " << update.out << update.err;
  }
  // The operator's word lets a file without an end record through, and nothing else.
  EXPECT_EQ(Run({"update", "710_cut_short.ruf", "--port", port, "--force"}).status, 5);
  EXPECT_EQ(Run({"update", "710_two_records.ruf", "--port", port, "--force"}).status, 4);
  ExpectNothingWritten();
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
  EXPECT_FALSE(Exists("config"));
}

// Without update.ini in the current folder the settings are the user's own,
// written there only when asked; STOP ON ERRORS is the window's and is kept.
TEST_F(CliProgram, SavesTheLinkSettingsInTheUsersFolderWhenAsked) {
  dir_.Write("710_bad.ruf", DamagedFile());

  // A fresh installation checks every reply, and says so.
  const Finished fresh = Run("update 710_bad.ruf");
  EXPECT_EQ(fresh.status, 4);
  EXPECT_NE(fresh.out.find("Error checking: on"), std::string::npos) << fresh.out;
  EXPECT_EQ(fresh.err.find("error checking is off"), std::string::npos) << fresh.err;
  ExpectNothingWritten();

  const Finished saved = Run("update 710_bad.ruf --udp 127.0.0.1:49999 --passcode 1234 --save-settings");
  EXPECT_EQ(saved.status, 4);
  const std::string userIni = dir_.File(kUserIni);
  EXPECT_NE(saved.out.find("Settings saved to " + userIni), std::string::npos) << saved.out;
  EXPECT_EQ(std::filesystem::status(dir_.Path() / "config" / "flash-updater").permissions(),
            std::filesystem::perms::owner_all);
  const std::string ini = flash::testing::ReadFileBytes(userIni);
  for (const char* line : {"STOP ON ERRORS=1", "IP ADDRESS=127.0.0.1", "UDP PORT=49999", "PASSCODE=1234",
                           "ETHERNET=1", "SERIAL=0", "COMPORT=COM1"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
  }
  EXPECT_FALSE(Exists("update.ini"));

  // --ignore-errors is this run's alone, saved or not.
  const Finished ignoring = Run("update 710_bad.ruf --ignore-errors --save-settings -q");
  EXPECT_EQ(ignoring.status, 4);
  EXPECT_NE(ignoring.err.find("error checking is off (--ignore-errors)"), std::string::npos) << ignoring.err;
  EXPECT_EQ(flash::testing::ReadFileBytes(userIni), ini);

  // --config names another file; the next run reads the one it names.
  const Finished other = Run("update 710_bad.ruf --port /dev/ttyS7 --config radio.ini --save-settings");
  EXPECT_EQ(other.status, 4);
  EXPECT_NE(flash::testing::ReadFileBytes(dir_.File("radio.ini")).find("COMPORT=/dev/ttyS7"), std::string::npos);
  EXPECT_EQ(flash::testing::ReadFileBytes(userIni), ini);
  const Finished read = Run("identify --config radio.ini --port /no/such/port -v");
  EXPECT_NE(read.out.find("Settings: " + dir_.File("radio.ini")), std::string::npos) << read.out;
}

// The port that cannot be opened is named once, as an error; quiet leaves
// that and the verdict only.
TEST_F(CliProgram, ALinkThatCannotBeOpenedExits5AndSaysWhyOnce) {
  dir_.Write("710.ruf", GoodFile());
  const std::string port = dir_.File("no-such-port");
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const char* verbosity : {"--verbose", "", "--quiet"}) {
    SCOPED_TRACE(verbosity);
    std::vector<std::string> arguments{"update", "710.ruf", "--port", port};
    if (*verbosity != '\0') arguments.push_back(verbosity);
    const Finished run = Run(arguments);
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(count(run.out + run.err, "Cannot open serial port " + port), 1U) << run.out << run.err;
    EXPECT_NE(run.err.find("Cannot open serial port " + port), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the link to the radio could not be opened (exit status 5)"), std::string::npos);
    if (std::string(verbosity) == "--quiet") {
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_FALSE(Exists(kUserLog));
}

TEST_F(CliProgram, ASignalInTheFirstMomentsEndsWith130BeforeAnythingIsOpened) {
  struct Case {
    int signal;
    std::vector<std::string> arguments;  // "PORT": a pseudo-terminal nobody answers on
  };
  const Case cases[] = {
      {SIGTERM, {"update", "710.ruf", "--port", "PORT"}},
      {SIGINT, {"update", "710.ruf", "--port", "PORT"}},
      {SIGHUP, {"verify", "710.ruf", "--port", "PORT"}},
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
    EXPECT_FALSE(Exists(kUserLog));                               // the run never began
    EXPECT_EQ(radio.Receive(std::chrono::milliseconds(0)), "");  // nothing was sent
  }
}

// STOP ON ERRORS is the window's setting: the command line verifies whatever
// it says, and refuses only a verify told to ignore the replies.
TEST_F(CliProgram, VerifyChecksRepliesWhateverTheWindowsSettingSays) {
  dir_.Write("710.ruf", GoodFile());
  dir_.Write("update.ini", "[SERIAL INTERFACE]\nSTOP ON ERRORS=1\n");
  const std::string port = dir_.File("no-such-port");
  const Finished run = Run({"verify", "710.ruf", "--port", port});
  EXPECT_EQ(run.status, 5) << run.out << run.err;  // it went as far as the port
  EXPECT_NE(run.out.find("Error checking: on"), std::string::npos) << run.out;

  const Finished ignoring = Run({"verify", "710.ruf", "--port", port, "--ignore-errors"});
  EXPECT_EQ(ignoring.status, 64);
  EXPECT_NE(ignoring.err.find("cannot run with --ignore-errors"), std::string::npos) << ignoring.err;
  EXPECT_EQ(Ini(), "[SERIAL INTERFACE]\nSTOP ON ERRORS=1\n");
  EXPECT_FALSE(Exists("comms.txt"));
}

// Whole runs against the simulated radio: each run's log is kept, the end
// names it, and the JSON says which policy was used and where the log is.
class CliProgramWithRadio : public CliProgram {
 protected:
  void SetUp() override {
    radio_.setWorkingDirectory(QString::fromStdString(dir_.Path().string()));
    radio_.start(QStringLiteral(RADIO_SIM_PROGRAM), {"--link", QString::fromStdString(Port())});
    ASSERT_TRUE(radio_.waitForStarted(10000));
    ASSERT_TRUE(testing::ProcessEventsUntil([this] { return std::filesystem::exists(Port()); }));
  }
  void TearDown() override {
    radio_.terminate();
    radio_.waitForFinished(10000);
  }
  std::string Port() const { return dir_.File("radio"); }

  QProcess radio_;
};

TEST_F(CliProgramWithRadio, EachRunKeepsItsLogAndTheEndNamesIt) {
  dir_.Write("730.ruf", SegmentRecord(0x1000) + IntelRecord(0x00, 0x0000, Bytes(16)) + IntelRecord(0x01, 0, {}));
  const std::string log = dir_.File(kUserLog);

  const Finished first = Run({"update", "730.ruf", "--port", Port()});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find(" Communication log: " + log + "\n"), std::string::npos) << first.out;
  const std::string firstLog = flash::testing::ReadFileBytes(log);
  EXPECT_EQ(firstLog.rfind("Log File Begin\r\n", 0), 0U);

  const Finished second = Run({"update", "730.ruf", "--port", Port(), "--json"});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  std::vector<QJsonObject> objects;
  std::istringstream lines(second.out);
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    EXPECT_EQ(objects.back()["schema"].toInt(), 1) << line;
  }
  ASSERT_GE(objects.size(), 3U);
  EXPECT_EQ(objects.front()["event"].toString(), "started");
  EXPECT_TRUE(objects.front()["errorChecking"].toBool());
  EXPECT_EQ(objects.back()["event"].toString(), "ended");
  EXPECT_TRUE(objects.back()["errorChecking"].toBool());
  EXPECT_EQ(objects.back()["commsLog"].toString().toStdString(), log);
  EXPECT_NE(second.err.find(" Communication log: " + log + "\n"), std::string::npos) << second.err;

  // The first run's log was moved aside, whole; the folder is the user's alone.
  const std::vector<std::string> kept = ArchivedLogs(log);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(flash::testing::ReadFileBytes(kept[0]), firstLog);
  EXPECT_EQ(std::filesystem::status(dir_.Path() / "state" / "flash-updater").permissions(),
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace flash::cli
