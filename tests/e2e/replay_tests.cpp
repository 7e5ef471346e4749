// End-to-end: a run of the command-line updater against the simulated radio,
// with faults, played back by radio-sim --replay from the run's own comms.txt,
// over a real pseudo-terminal and real UDP. The updater must send the same
// packets and end the same way; a run of another file must part from the log
// where the two files differ.
// Tests named ...WaitsForTimeOut wait for real reply time-outs (5 s each).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer_namespace.h"
#include "process.h"
#include "temp_dir.h"

namespace flash::testing {
namespace {

const std::string kCli = FLASH_CLI_PATH;
const std::string kSim = RADIO_SIM_PATH;
const std::string kFixtures = FIXTURES_DIR;
constexpr int kPasscode = 4660;
constexpr int kReplayParted = 3;
constexpr int kInterrupted = 130;

// The packets a log records as sent, in order: the text after " R< " of each line.
std::vector<std::string> SentPackets(const std::string& log) {
  std::vector<std::string> sent;
  for (const std::string& line : ReadCrLfLines(log)) {
    if (const auto at = line.find(" R< "); at != std::string::npos) sent.push_back(line.substr(at + 4));
  }
  return sent;
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings here keep the communication log here, beside them.
    dir.Write("update.ini", "[SERIAL INTERFACE]\r\nSTOP ON ERRORS=0\r\n");
  }

  std::string Fixture(const std::string& name) const { return kFixtures + "/" + name; }

  // Starts radio-sim with the options, over the pseudo-terminal or UDP, and
  // waits until it serves; the limit only stops a broken test.
  void StartRadio(bool udp, std::vector<std::string> options) {
    ++radios;
    simOut = dir.File("sim" + std::to_string(radios) + ".out");
    simErr = dir.File("sim" + std::to_string(radios) + ".err");
    std::vector<std::string> command;
    if (udp) {
      if (!peer) peer = std::make_unique<PeerNamespace>();
      if (!peer->Available()) GTEST_SKIP() << peer->Why();
      udpPort = 30000 + static_cast<int>(::getpid() % 20000);
      command = {"/usr/sbin/ip", "netns", "exec", peer->Name(), kSim, "--udp",
                 peer->PeerAddress() + ":" + std::to_string(udpPort), "--passcode", std::to_string(kPasscode)};
    } else {
      command = {kSim, "--link", dir.File("radio")};
    }
    command.insert(command.end(), options.begin(), options.end());
    radio = std::make_unique<ChildProcess>(command, dir.Path().string(), simOut, simErr);
    ASSERT_TRUE(radio->Started());
    ASSERT_TRUE(WaitFor([&] { return SimSaid(udp ? "radio-sim: udp" : "radio-sim: link"); })) << ReadFileBytes(simErr);
  }

  bool SimSaid(const std::string& text) const { return ReadFileBytes(simOut).find(text) != std::string::npos; }

  bool WaitFor(const std::function<bool()>& ready) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready()) {
      if (!radio->Running() || std::chrono::steady_clock::now() > end) return ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::vector<std::string> Link(bool udp) const {
    if (udp) {
      return {"--udp", peer->PeerAddress() + ":" + std::to_string(udpPort), "--passcode", std::to_string(kPasscode)};
    }
    return {"--port", dir.File("radio")};
  }

  std::unique_ptr<ChildProcess> StartUpdate(const std::string& file, bool udp) {
    std::vector<std::string> command{kCli, "update", Fixture(file), "--check-errors"};
    const auto link = Link(udp);
    command.insert(command.end(), link.begin(), link.end());
    ++updates;
    const std::string name = "cli" + std::to_string(updates);
    return std::make_unique<ChildProcess>(command, dir.Path().string(), dir.File(name + ".out"),
                                          dir.File(name + ".err"));
  }

  // An update to its end; its exit status, and its comms.txt kept under the name given.
  int Update(const std::string& file, bool udp, const std::string& keepLogAs) {
    const int status = StartUpdate(file, udp)->Wait(std::chrono::seconds(120));
    std::filesystem::rename(dir.File("comms.txt"), dir.File(keepLogAs));
    return status;
  }

  std::string UpdateOutput() const {
    return ReadFileBytes(dir.File("cli" + std::to_string(updates) + ".out")) +
           ReadFileBytes(dir.File("cli" + std::to_string(updates) + ".err"));
  }

  TempDir dir;
  std::unique_ptr<PeerNamespace> peer;
  std::unique_ptr<ChildProcess> radio;
  std::string simOut;
  std::string simErr;
  int udpPort = 0;
  int radios = 0;
  int updates = 0;
};

struct ReplayCase {
  const char* name;
  bool udp;
};

class ReplayOfAFaultyRun : public Replay, public ::testing::WithParamInterface<ReplayCase> {};

// 730_edge.ruf sends the query (1), the acknowledge (2), an erase (3), a
// segment (4) and three records. The radio gets the first record wrong once
// (5, repeated as 6), doubles its answer to the second (7), drops its answer
// to the third (8, repeated after a time-out as 9) and puts junk before the
// answer to that repeat (9, repeated as 10).
TEST_P(ReplayOfAFaultyRun, SendsTheSamePacketsAndEndsTheSameWayWaitsForTimeOut) {
  const ReplayCase& c = GetParam();
  StartRadio(c.udp, {"--bad-echo", "5:1", "--twice", "7", "--drop", "8", "--garbage", "9"});
  if (HasFatalFailure() || IsSkipped()) return;
  const int recordedStatus = Update("730_edge.ruf", c.udp, "recorded.txt");
  const std::string recordedOutput = UpdateOutput();
  ASSERT_EQ(radio->Stop(), 0) << ReadFileBytes(simErr);
  const auto recorded = SentPackets(dir.File("recorded.txt"));
  ASSERT_GE(recorded.size(), 10u) << recordedOutput;  // every fault was met

  StartRadio(c.udp, {"--replay", dir.File("recorded.txt"), "--transcript", dir.File("replay.txt")});
  if (HasFatalFailure()) return;
  const int replayedStatus = Update("730_edge.ruf", c.udp, "replayed.txt");
  EXPECT_EQ(replayedStatus, recordedStatus) << recordedOutput << "\n---\n" << UpdateOutput();
  EXPECT_EQ(SentPackets(dir.File("replayed.txt")), recorded);
  EXPECT_EQ(radio->Stop(), 0) << ReadFileBytes(simOut) << ReadFileBytes(simErr);
  EXPECT_TRUE(SimSaid("the updater sent all of the " + std::to_string(recorded.size()) +
                      " packets in the log, as recorded"))
      << ReadFileBytes(simOut);
}

INSTANTIATE_TEST_SUITE_P(Links, ReplayOfAFaultyRun,
                         ::testing::Values(ReplayCase{"Serial", false}, ReplayCase{"Udp", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// The log of one file, replayed to an update with another: both begin with the
// query, the acknowledge, the erase and the segment, then their first records
// differ. The replay says so and answers nothing more, so the updater is stopped.
TEST_F(Replay, ARunOfAnotherFilePartsWhereTheFilesDiffer) {
  StartRadio(false, {});
  const int recordedStatus = Update("730_edge.ruf", false, "recorded.txt");
  ASSERT_EQ(recordedStatus, 0) << UpdateOutput();
  ASSERT_EQ(radio->Stop(), 0);

  StartRadio(false, {"--replay", dir.File("recorded.txt")});
  const auto update = StartUpdate("730_intel.ruf", false);
  ASSERT_TRUE(WaitFor([&] { return SimSaid("no more answers from here on"); })) << ReadFileBytes(simOut);
  EXPECT_EQ(update->Stop(), kInterrupted);
  EXPECT_EQ(radio->Stop(), kReplayParted);

  const std::string said = ReadFileBytes(simOut);
  const auto recorded = SentPackets(dir.File("recorded.txt"));
  ASSERT_GE(recorded.size(), 5u);
  EXPECT_NE(said.find("the updater parts from the log at packet 5 (line "), std::string::npos) << said;
  EXPECT_NE(said.find("expected  " + recorded[4].substr(0, 12)), std::string::npos) << said;
  EXPECT_EQ(recorded[4].substr(0, 12), "42 10 ef e0 ");  // the edge file's first record, at 0xEFE0
  EXPECT_NE(said.find("came      42 10 80 00 00 "), std::string::npos) << said;
  EXPECT_NE(said.find("replay: parted from the log at packet 5"), std::string::npos) << said;
}

}  // namespace
}  // namespace flash::testing
