// The session that every program builds a run from: where its files are, what
// a save writes, the order in which the run's events reach their observers,
// and what the end of a run leaves in comms.txt and the log text. Whole runs
// go over a real pseudo-terminal to the simulated radio's core.

#include "session/radio_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../link/serial/pty_pair.h"
#include "qt_host/qt_window_timers.h"
#include "radio-sim/simulated_radio.h"
#include "recording_window.h"
#include "ruf_samples.h"
#include "temp_dir.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

void EnsureQtApp() {
  static int argc = 1;
  static char name[] = "radio_session_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

bool ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A window of the test's, with real timers on the Qt event loop.
class TestWindow final : public testing::RecordingWindow {
 public:
  TestWindow() { timers_.SetHandler([this](int id) { if (onTimer) onTimer(id); }); }
  void SetTimer(int timerId, int milliseconds) override { timers_.Set(timerId, milliseconds); }
  void KillTimer(int timerId) override { timers_.Kill(timerId); }

 private:
  QtWindowTimers timers_;
};

// Sets the process's current folder and XDG folders for the life of the object.
class ScopedPlace {
 public:
  explicit ScopedPlace(const testing::TempDir& dir) : old_(fs::current_path()) {
    fs::create_directory(dir.Path() / "work");
    fs::current_path(dir.Path() / "work");
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  }
  ~ScopedPlace() {
    fs::current_path(old_);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
  }

 private:
  fs::path old_;
};

class RadioSessionTest : public ::testing::Test {
 protected:
  RadioSessionTest() { EnsureQtApp(); }
  SessionOptions Here() const { return {dir.File("update.ini"), dir.File("comms.txt")}; }

  testing::TempDir dir;
  TestWindow window;
};

TEST_F(RadioSessionTest, FilesAreTheUsersOwnUnlessUpdateIniIsInTheCurrentFolder) {
  ScopedPlace place(dir);
  {
    RadioSession session(window);
    EXPECT_EQ(session.SettingsFile(), dir.File("config/flash-updater/update.ini"));
    EXPECT_EQ(session.CommsLogFile(), dir.File("state/flash-updater/comms.txt"));
    // The first save makes the user's folder, for this user alone.
    session.SaveSettings();
    EXPECT_TRUE(fs::is_regular_file(session.SettingsFile()));
    EXPECT_EQ(fs::status(dir.Path() / "config" / "flash-updater").permissions(), fs::perms::owner_all);
  }
  dir.Write("work/update.ini", "[SERIAL INTERFACE]\nCOMPORT=/dev/ttyUSB3\n");
  RadioSession session(window);
  EXPECT_EQ(session.SettingsFile(), fs::current_path() / "update.ini");
  EXPECT_EQ(session.CommsLogFile(), (fs::current_path() / "comms.txt").string());
  EXPECT_EQ(session.Settings().ComPort, "/dev/ttyUSB3");
}

// The policy set for the session (the window's command line) is never saved;
// one chosen afterwards is.
TEST_F(RadioSessionTest, ASessionPolicyIsNotSavedButALaterChoiceIs) {
  struct Case {
    const char* what;
    int stored;                // STOP ON ERRORS in the file
    int session;               // set for the session
    std::optional<int> later;  // then set by the operator
    int saved;
  };
  const Case cases[] = {
      {"checking on stays on", 0, 1, {}, 0},
      {"a stored 5 stays 5", 5, 1, {}, 5},
      {"the operator turns it on afterwards", 1, 1, 0, 0},
      {"a session that turns checking on", 1, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("update.ini", "[SERIAL INTERFACE]\nSTOP ON ERRORS=" + std::to_string(c.stored) + "\n");
    {
      RadioSession session(window, Here());
      session.SetSessionIgnoreErrors(c.session);
      EXPECT_EQ(session.Engine().Run().IgnoreErrors, c.session);
      if (c.later) session.Engine().Run().IgnoreErrors = *c.later;
      session.SaveSettings();
    }
    CommSettings stored;
    int ignoreErrors = -1;
    LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
    EXPECT_EQ(ignoreErrors, c.saved);
  }
}

// Records what each observer saw when the run ended.
struct EndWitness final : RunObserver {
  std::function<void()> atEnd;
  std::vector<std::string>* order = nullptr;
  std::string name;
  void OnRunEnded(const RunEnded&) override {
    if (order) order->push_back(name);
    if (atEnd) atEnd();
  }
};

TEST_F(RadioSessionTest, TheRunsEndIsMeasuredThenShownThenItsLogIsNamed) {
  testing::PtyPair pty;
  radio_sim::SimulatedRadio radio{radio_sim::RadioConfig{}};
  QSocketNotifier notifier(static_cast<qintptr>(pty.MasterFd()), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    std::uint8_t buffer[512];
    const auto n = ::read(pty.MasterFd(), buffer, sizeof buffer);
    if (n <= 0) return;
    for (const auto& action : radio.OnSerialBytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)))) {
      if (action.kind == radio_sim::Action::Kind::Write) pty.Send(std::string(action.bytes.begin(), action.bytes.end()));
    }
  });

  RadioSession session(window, Here());
  session.Settings().ComPort = pty.SlavePath();
  session.Engine().Run().IgnoreErrors = 0;
  window.onTimer = [&session](int id) { session.OnTimer(id); };
  window.fileToChoose = dir.Write("730_test.ruf", testing::kIntelHexFile);

  std::vector<std::string> order;
  EndWitness frontEnd;
  EndWitness added;
  frontEnd.name = "front end";
  added.name = "added";
  frontEnd.order = added.order = &order;
  bool ended = false;
  int answersSeen = -1;
  std::string commsAtEnd;
  std::string logAtEnd;
  frontEnd.atEnd = [&] {
    answersSeen = session.Health().answers;  // measured before the front end hears
    commsAtEnd = testing::ReadFileBytes(session.CommsLogFile());
    logAtEnd = session.RunLogs().LogText();
    session.RunLogs().AppendLog(" What the front end adds\r\n");
    ended = true;
  };
  session.SetObserver(&frontEnd);
  session.AddObserver(added);

  session.Engine().OnCommand(ID_UPDATE_RADIO);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ended; }));
  session.SetObserver(nullptr);

  EXPECT_EQ(order, (std::vector<std::string>{"front end", "added"}));
  EXPECT_GT(answersSeen, 0);
  // comms.txt ends with the link's health, written before the front end heard.
  const std::size_t health = commsAtEnd.rfind("[[link health ");
  ASSERT_NE(health, std::string::npos) << commsAtEnd;
  EXPECT_NE(commsAtEnd.find(" over " + std::to_string(answersSeen) + " answers", health), std::string::npos)
      << commsAtEnd.substr(health);
  EXPECT_EQ(commsAtEnd.substr(commsAtEnd.size() - 4), "]]\r\n");
  // The log names its file once, after everything the front ends add.
  EXPECT_EQ(logAtEnd.find("Communication log:"), std::string::npos);
  const std::string& log = session.RunLogs().LogText();
  const std::size_t named = log.find(" What the front end adds\r\n Communication log: " + dir.File("comms.txt") + "\r\n");
  EXPECT_NE(named, std::string::npos) << log;
  EXPECT_EQ(log.find("Communication log:"), log.rfind("Communication log:"));
}

}  // namespace
}  // namespace flash
