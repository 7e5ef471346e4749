// End-to-end: the command-line updater against the simulated radio, as two
// programs, over a real pseudo-terminal and real UDP. Every run ends with the
// radio's flash compared with the image the file was made from.
// Tests named ...WaitsForTimeOut wait for a real reply time-out (5 or 10 s).

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
const std::string kSample = SAMPLE_RUF_PATH;

struct CliResult {
  int exitCode;
  std::string out;
  std::string err;
};

class EndToEnd : public ::testing::Test {
 protected:
  // The programs keep their settings and logs in folders of the test's own.
  EndToEnd() {
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  }
  std::string Fixture(const std::string& name) const { return kFixtures + "/" + name; }
  std::string Port() const { return dir.File("radio"); }

  void StartSerialRadio(std::vector<std::string> options = {}) {
    std::vector<std::string> command{kSim, "--link", Port(), "--dump-bin", dir.File("flash.bin"),
                                     "--transcript", dir.File("transcript.txt")};
    command.insert(command.end(), options.begin(), options.end());
    radio = std::make_unique<ChildProcess>(command, dir.Path().string(), dir.File("sim.out"), dir.File("sim.err"));
    ASSERT_TRUE(radio->Started());
    ASSERT_TRUE(WaitForRadio([&] { return std::filesystem::exists(Port()); })) << ReadFileBytes(dir.File("sim.err"));
  }

  // Waits until the radio is ready or has ended; the limit only stops a broken test.
  bool WaitForRadio(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
      if (!radio->Running() || std::chrono::steady_clock::now() > end) return ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The radio in a network namespace of its own, at PeerAddress():udpPort.
  void StartUdpRadio(int passcode, std::vector<std::string> options = {}) {
    peer = std::make_unique<PeerNamespace>();
    if (!peer->Available()) GTEST_SKIP() << peer->Why();
    udpPort = 30000 + static_cast<int>(::getpid() % 20000);
    std::vector<std::string> command{"/usr/sbin/ip", "netns", "exec", peer->Name(), kSim,
                                     "--udp", peer->PeerAddress() + ":" + std::to_string(udpPort),
                                     "--passcode", std::to_string(passcode),
                                     "--dump-bin", dir.File("flash.bin"), "--transcript", dir.File("transcript.txt")};
    command.insert(command.end(), options.begin(), options.end());
    radio = std::make_unique<ChildProcess>(command, dir.Path().string(), dir.File("sim.out"), dir.File("sim.err"));
    const auto listening = [&] {
      return ReadFileBytes(dir.File("sim.out")).find("radio-sim: udp") != std::string::npos;
    };
    ASSERT_TRUE(WaitForRadio(listening)) << ReadFileBytes(dir.File("sim.err"));
  }
  std::vector<std::string> UdpOptions(int passcode) const {
    return {"--udp", peer->PeerAddress() + ":" + std::to_string(udpPort), "--passcode", std::to_string(passcode)};
  }

  CliResult RunCli(std::vector<std::string> arguments) {
    std::vector<std::string> command{kCli};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string out = dir.File("cli" + std::to_string(++runs) + ".out");
    const std::string err = dir.File("cli" + std::to_string(runs) + ".err");
    ChildProcess cli(command, dir.Path().string(), out, err);
    const int code = cli.Wait(std::chrono::milliseconds(120000));
    return {code, ReadFileBytes(out), ReadFileBytes(err)};
  }
  CliResult Update(const std::string& file, std::vector<std::string> link) {
    link.insert(link.begin(), {"update", Fixture(file), "--check-errors"});
    return RunCli(link);
  }
  CliResult Verify(const std::string& file, std::vector<std::string> link) {
    link.insert(link.begin(), {"verify", Fixture(file), "--check-errors"});
    return RunCli(link);
  }
  std::vector<std::string> SerialOptions() const { return {"--port", Port()}; }

  // Ends the radio, which writes its flash and transcript.
  void StopRadio() {
    ASSERT_EQ(radio->Stop(), 0) << ReadFileBytes(dir.File("sim.err"));
    flash = ReadFileBytes(dir.File("flash.bin"));
    transcript = ReadFileBytes(dir.File("transcript.txt"));
  }
  bool FlashIsTheFirmware() const { return flash == ReadFileBytes(Fixture("expected_flash.bin")); }

  TempDir dir;
  std::unique_ptr<PeerNamespace> peer;
  std::unique_ptr<ChildProcess> radio;
  int udpPort = 0;
  int runs = 0;
  std::string flash;
  std::string transcript;
};

constexpr int kSuccess = 0;
constexpr int kRunFailed = 1;
constexpr int kCommunicationFailed = 2;
constexpr int kModelMismatch = 3;
constexpr int kLinkUnusable = 5;
constexpr int kNotJudged = 6;

// An update, then a verify of the same file, over each link and with each kind
// of record; a verify of S-records is refused (the radio would write them:
// see file_refusal_tests.cpp).
struct ProgramCase {
  const char* name;
  const char* file;
  bool udp;
  bool verify;
};

class EndToEndProgram : public EndToEnd, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(EndToEndProgram, TheFlashIsTheFirmware) {
  const ProgramCase& c = GetParam();
  if (c.udp) {
    StartUdpRadio(4660);
    if (HasFatalFailure() || IsSkipped()) return;
  } else {
    StartSerialRadio();
  }
  const auto link = c.udp ? UdpOptions(4660) : SerialOptions();
  const auto update = Update(c.file, link);
  EXPECT_EQ(update.exitCode, kSuccess) << update.out << update.err;
  EXPECT_NE(update.out.find("Flash Update Successfuly Completed !"), std::string::npos) << update.out;
  if (c.verify) {
    const auto verify = Verify(c.file, link);
    EXPECT_EQ(verify.exitCode, kSuccess) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("File and Firmware Sucessfully Verified"), std::string::npos) << verify.out;
  }
  StopRadio();
  EXPECT_TRUE(FlashIsTheFirmware());
  EXPECT_TRUE(std::filesystem::exists(dir.File("state/flash-updater/comms.txt")));
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEndProgram,
                         ::testing::Values(ProgramCase{"IntelHexOverThePty", "730_intel.ruf", false, true},
                                           ProgramCase{"SRecordsOverThePty", "730_srec.ruf", false, false},
                                           ProgramCase{"IntelHexOverUdp", "730_intel.ruf", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EndToEnd, VerifyFindsAFlashThatDiffers) {
  StartSerialRadio({"--load-bin", Fixture("differing_flash.bin")});
  const auto verify = Verify("730_intel.ruf", SerialOptions());
  EXPECT_EQ(verify.exitCode, kRunFailed) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("does not match the contents of the radio's Flash Memory"), std::string::npos);
  StopRadio();
  EXPECT_EQ(flash, ReadFileBytes(Fixture("differing_flash.bin")));  // a verify writes nothing
}

struct RecoveryCase {
  const char* name;
  std::vector<std::string> fault;
  int exitCode;
  std::optional<bool> flashComplete;  // nothing: the flash is not what the case is about
};

class EndToEndFaults : public EndToEnd, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(EndToEndFaults, RunEndsAsTheFaultAllows) {
  const RecoveryCase& c = GetParam();
  StartSerialRadio(c.fault);
  const auto update = Update("730_intel.ruf", SerialOptions());
  EXPECT_EQ(update.exitCode, c.exitCode) << update.out << update.err;
  StopRadio();
  if (c.flashComplete) {
    EXPECT_EQ(FlashIsTheFirmware(), *c.flashComplete);
  }
  if (c.exitCode != kSuccess) {
    EXPECT_EQ(update.out.find("Successfuly"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Serial, EndToEndFaults,
    ::testing::Values(RecoveryCase{"WrongEchoRecovered", {"--bad-echo", "10:1"}, kSuccess, true},
                      RecoveryCase{"FourWrongEchoesFail", {"--bad-echo", "10:4"}, kRunFailed, std::nullopt},
                      RecoveryCase{"ReplySplitAcrossTwoWrites", {"--split", "10:30"}, kSuccess, true},
                      RecoveryCase{"ReplySentTwice", {"--twice", "10"}, kSuccess, true},
                      RecoveryCase{"DroppedReplyRepeatedWaitsForTimeOut", {"--drop", "10"}, kSuccess, true},
                      RecoveryCase{"GarbageBeforeReplyWaitsForTimeOut", {"--garbage", "10"}, kSuccess, true},
                      RecoveryCase{"LineHungUpMidRunWaitsForTimeOut", {"--hangup", "20"}, kCommunicationFailed, false}),
    [](const auto& param) { return std::string(param.param.name); });

// The faults that made runs report success falsely, against the real program:
// a slow erase, a reply delivered twice (over the serial line and as a UDP
// datagram), a reply later than the time-out and a stray reply of another
// kind, alone and right before a line the radio refuses. 730_edge.ruf sends,
// after the query (1) and the acknowledge (2), an erase (3), a segment (4) and
// records at 0xEFE0 (5), 0xEFF0 (6) and 0xF000 (7), which a radio with a
// 61440-byte flash refuses; a verify skips the erase, so its records are 4 to 6.
struct EdgeCase {
  const char* name;
  bool udp;
  bool verify;
  std::vector<std::string> radio;
  int exitCode;
};

class EndToEndEdge : public EndToEnd, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EndToEndEdge, NeverAFalseSuccess) {
  const EdgeCase& c = GetParam();
  if (c.udp) {
    StartUdpRadio(4660, c.radio);
    if (HasFatalFailure() || IsSkipped()) return;
  } else {
    StartSerialRadio(c.radio);
  }
  const auto link = c.udp ? UdpOptions(4660) : SerialOptions();
  const auto run = c.verify ? Verify("730_edge.ruf", link) : Update("730_edge.ruf", link);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  StopRadio();
  if (c.exitCode != kSuccess) {
    EXPECT_EQ(run.out.find("Successfuly"), std::string::npos);
    EXPECT_EQ(run.out.find("Sucessfully"), std::string::npos);
  } else if (!c.verify) {
    EXPECT_EQ(flash, ReadFileBytes(Fixture("edge_flash.bin")));
  }
  // With error checking on, an erase is never sent twice for being slow.
  EXPECT_EQ(transcript.find(" erase ", transcript.find(" erase ") + 1), std::string::npos) << transcript;
}

const std::vector<std::string> kSmallFlash{"--flash-size", "61440"};
std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EndToEndEdge,
    ::testing::Values(
        EdgeCase{"SlowEraseThenARefusedLine", false, false,
                 With(kSmallFlash, {"--erase-ms", "6000", "--delay-ms", "50"}), kRunFailed},
        EdgeCase{"SlowErase", false, false, {"--erase-ms", "6000", "--delay-ms", "50"}, kSuccess},
        EdgeCase{"ReplyTwiceBeforeARefusedLine", false, false, With(kSmallFlash, {"--twice", "6"}), kRunFailed},
        EdgeCase{"DatagramTwiceBeforeARefusedLine", true, false, With(kSmallFlash, {"--twice", "6"}), kRunFailed},
        EdgeCase{"DatagramTwice", true, false, {"--twice", "6"}, kSuccess},
        EdgeCase{"OtherKindBeforeARefusedLine", false, false, With(kSmallFlash, {"--other-kind", "6"}), kRunFailed},
        EdgeCase{"LateReplyBeforeARefusedLineWaitsForTimeOut", false, false,
                 With(kSmallFlash, {"--late", "6:6000"}), kRunFailed},
        EdgeCase{"LateReplyWaitsForTimeOut", false, false, {"--late", "6:6000"}, kSuccess},
        EdgeCase{"VerifyReplyTwiceBeforeADifferingLine", false, true,
                 {"--load-bin", kFixtures + "/edge_differing.bin", "--twice", "5"}, kRunFailed},
        EdgeCase{"VerifyDatagramTwiceBeforeADifferingLine", true, true,
                 {"--load-bin", kFixtures + "/edge_differing.bin", "--twice", "5"}, kRunFailed}),
    [](const auto& param) { return std::string(param.param.name); });

// The trace that once ended in a false success: a copy of a record's echo,
// 1.5 s late, lands while the next record, of the same checksum, awaits its
// answer, and that record is refused (update: outside a 60 KiB flash) or
// differs from the flash (verify). Packets: the query (1), the acknowledge
// (2), the erase (3, not in a verify), the segment, then the two records.
struct LateCopyCase {
  const char* name;
  bool udp;
  bool verify;
};

class EndToEndLateCopy : public EndToEnd, public ::testing::WithParamInterface<LateCopyCase> {};

TEST_P(EndToEndLateCopy, NeverASuccess) {
  const LateCopyCase& c = GetParam();
  const std::string file = dir.Write("730_copy.ruf",
                                     "#E000000\r\n"
                                     ":020000020000FC\r\n"
                                     ":1000000010101010101010101010101010101010F0\r\n"   // 0x10 x 16 at 0x0000
                                     ":10F0000001010101010101010101010101010101F0\r\n"   // 0x01 x 16 at 0xF000
                                     ":00000001FF\r\n");
  // The first record's echo is copied 1.5 s late; the second one's answer takes 2 s.
  const int first = c.verify ? 4 : 5;
  std::vector<std::string> faults{"--copy", std::to_string(first) + ":1500", "--late",
                                  std::to_string(first + 1) + ":2000"};
  if (c.verify) {
    dir.Write("first.bin", std::string(16, '\x10'));  // the radio holds the first record, not the second
    faults = With(faults, {"--load-bin", dir.File("first.bin")});
  } else {
    faults = With(faults, kSmallFlash);
  }
  if (c.udp) {
    StartUdpRadio(4660, faults);
    if (HasFatalFailure() || IsSkipped()) return;
  } else {
    StartSerialRadio(faults);
  }
  auto arguments = c.udp ? UdpOptions(4660) : SerialOptions();
  arguments.insert(arguments.begin(), {c.verify ? "verify" : "update", file, "--check-errors"});
  const auto run = RunCli(arguments);
  EXPECT_EQ(run.exitCode, kRunFailed) << run.out << run.err;
  EXPECT_EQ(run.out.find("Successfuly"), std::string::npos);
  EXPECT_EQ(run.out.find("Sucessfully"), std::string::npos);
  // The copy was an extra: a verify pass over the same file decided.
  EXPECT_NE(run.out.find("verified against the same file to decide"), std::string::npos) << run.out;
  StopRadio();
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEndLateCopy,
                         ::testing::Values(LateCopyCase{"UpdateOverThePty", false, false},
                                           LateCopyCase{"VerifyOverThePty", false, true},
                                           LateCopyCase{"UpdateOverUdp", true, false},
                                           LateCopyCase{"VerifyOverUdp", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EndToEnd, UpdateWithVerifyOfTheSample) {
  StartSerialRadio();
  const auto run = RunCli({"update", kSample, "--check-errors", "--verify", "--port", Port()});
  EXPECT_EQ(run.exitCode, kSuccess) << run.out << run.err;
  EXPECT_NE(run.out.find("Verify after update"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Flash Update Successfuly Completed !"), std::string::npos) << run.out;
  StopRadio();
  // Every data line went out twice: written, then compared.
  const auto count = [&](const char* kind) {
    std::size_t n = 0;
    for (std::size_t at = transcript.find(kind); at != std::string::npos; at = transcript.find(kind, at + 1)) ++n;
    return n;
  };
  EXPECT_GT(count(" program "), 2000u);
  EXPECT_EQ(count(" program "), count(" verify "));
}

TEST_F(EndToEnd, DatagramTwiceInALongRun) {
  StartUdpRadio(4660, {"--twice", "4"});
  if (HasFatalFailure() || IsSkipped()) return;
  const auto update = Update("730_intel.ruf", UdpOptions(4660));
  EXPECT_EQ(update.exitCode, kSuccess) << update.out << update.err;
  StopRadio();
  EXPECT_TRUE(FlashIsTheFirmware());
}

// With --json, standard output holds nothing but one JSON object a line.
TEST_F(EndToEnd, JsonLinesOfARealRun) {
  StartSerialRadio({"--twice", "6"});
  auto link = SerialOptions();
  link.push_back("--json");
  const auto update = Update("730_edge.ruf", link);
  EXPECT_EQ(update.exitCode, kSuccess) << update.err;
  StopRadio();
  std::vector<QJsonObject> events;
  std::size_t start = 0;
  while (start < update.out.size()) {
    const std::size_t end = update.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every line ends";
    const std::string line = update.out.substr(start, end - start);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    ASSERT_TRUE(document.isObject()) << line;
    events.push_back(document.object());
    start = end + 1;
  }
  ASSERT_GE(events.size(), 4u) << update.out;
  EXPECT_EQ(events.front()["event"].toString(), "started");
  EXPECT_EQ(events.front()["linesTotal"].toInt(), 5);
  EXPECT_EQ(events.front()["fileModel"].toInt(), 730);
  EXPECT_EQ(events[1]["event"].toString(), "identified");
  EXPECT_EQ(events[1]["name"].toString(), "Model 730");
  EXPECT_EQ(events[1]["dspVersion"].toInt(), 2101);
  const QJsonObject& ended = events.back();
  EXPECT_EQ(ended["event"].toString(), "ended");
  EXPECT_EQ(ended["outcome"].toString(), "success");
  EXPECT_EQ(ended["exitStatus"].toInt(), 0);
  // The doubled answer is an extra: a verify pass decided, and its answers count too.
  EXPECT_EQ(ended["verifyPass"].toString(), "not-confirmed");
  const auto verifyPass = std::find_if(events.begin(), events.end(),
                                       [](const QJsonObject& e) { return e["event"].toString() == "verify-pass"; });
  ASSERT_NE(verifyPass, events.end());
  EXPECT_EQ((*verifyPass)["reason"].toString(), "not-confirmed");
  EXPECT_EQ(ended["health"].toObject()["answers"].toInt(), 7 + 6);  // the verify pass sends no erase
  int progress = 0;
  for (const auto& event : events) progress += event["event"].toString() == "progress" ? 1 : 0;
  EXPECT_GE(progress, 1);
  // The human account went to standard error.
  EXPECT_NE(update.err.find("Flash Update Successfuly Completed !"), std::string::npos) << update.err;
}

// identify asks the radio and sends nothing else, over the pty and UDP.
struct IdentifyCase {
  const char* name;
  bool udp;
  std::vector<std::string> radio;
  int passcode;  // the updater's (the radio's is 4660)
  int exitCode;
  const char* said;  // in what the program printed
};

class EndToEndIdentify : public EndToEnd, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(EndToEndIdentify, AsksTheRadioAndSendsNothingElse) {
  const IdentifyCase& c = GetParam();
  if (c.udp) {
    StartUdpRadio(4660, c.radio);
    if (HasFatalFailure() || IsSkipped()) return;
  } else {
    StartSerialRadio(c.radio);
  }
  std::vector<std::string> command{"identify", Fixture("730_edge.ruf")};
  const auto link = c.udp ? UdpOptions(c.passcode) : SerialOptions();
  command.insert(command.end(), link.begin(), link.end());
  const auto run = RunCli(command);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
  StopRadio();
  // Nothing but version queries reached the radio; its flash is untouched.
  for (std::size_t at = transcript.find('\n'); at != std::string::npos && at + 1 < transcript.size();
       at = transcript.find('\n', at + 1)) {
    const std::string line = transcript.substr(at + 1, transcript.find('\n', at + 1) - at - 1);
    if (line.empty() || line.rfind("summary", 0) == 0) continue;
    EXPECT_TRUE(line.find(" query ") != std::string::npos || line.find("rejected") != std::string::npos) << line;
  }
  EXPECT_EQ(flash, std::string(flash.size(), '\xFF'));
}

INSTANTIATE_TEST_SUITE_P(
    Radios, EndToEndIdentify,
    ::testing::Values(
        IdentifyCase{"SerialAnswers", false, {}, 0, kSuccess, "Model 730 (model code 730), DSP version 2.101"},
        IdentifyCase{"SerialOtherModel", false, {"--model", "720"}, 0, kModelMismatch, "Brennik 720"},
        IdentifyCase{"SerialSilentWaitsForTimeOut", false, {"--silent"}, 0, kCommunicationFailed,
                     "no answer to the version query"},
        IdentifyCase{"UdpAnswers", true, {}, 4660, kSuccess, "Model 730"},
        IdentifyCase{"UdpWrongPasscodeWaitsForTimeOut", true, {}, 4661, kCommunicationFailed,
                     "Likely causes: a wrong IP address, UDP port or passcode"}),
    [](const auto& param) { return std::string(param.param.name); });

// A port that is not there: identify says which check failed, an update names
// the port; neither gets as far as the radio.
TEST_F(EndToEnd, APortThatIsNotThere) {
  const std::string missing = dir.File("no-such-port");
  const auto identify = RunCli({"identify", "--port", missing});
  EXPECT_EQ(identify.exitCode, kLinkUnusable) << identify.out << identify.err;
  EXPECT_NE(identify.out.find("[problem] the port " + missing + " exists"), std::string::npos) << identify.out;
  const auto update = Update("730_intel.ruf", {"--port", missing});
  EXPECT_EQ(update.exitCode, kLinkUnusable) << update.out << update.err;
  EXPECT_NE((update.out + update.err).find(missing), std::string::npos);
  EXPECT_EQ(update.out.find("Communication with the radio has failed"), std::string::npos);
}

TEST_F(EndToEnd, ModelMismatchSendsNothingButTheQuery) {
  StartSerialRadio({"--model", "720"});
  const auto update = Update("730_intel.ruf", SerialOptions());
  EXPECT_EQ(update.exitCode, kModelMismatch) << update.out << update.err;
  EXPECT_NE((update.out + update.err).find("The selected RUF file is not compatible with the Brennik"), std::string::npos);
  StopRadio();
  EXPECT_NE(transcript.find("packets 1"), std::string::npos) << transcript;
  EXPECT_EQ(flash, std::string(flash.size(), '\xFF'));  // not a byte written
}

TEST_F(EndToEnd, FreshInstallationChecksRepliesAndIgnoringThemNeverClaimsSuccess) {
  StartSerialRadio();
  EXPECT_EQ(RunCli({"update", Fixture("730_intel.ruf"), "--port", Port()}).exitCode, kSuccess);
  const auto update = RunCli({"update", Fixture("730_intel.ruf"), "--port", Port(), "--ignore-errors"});
  EXPECT_EQ(update.exitCode, kNotJudged) << update.out << update.err;
  EXPECT_EQ(update.out.find("Successfuly"), std::string::npos);
  EXPECT_NE(update.out.find("There is no way to determine if Flash Updating was successful"), std::string::npos);
  StopRadio();
  EXPECT_TRUE(FlashIsTheFirmware());  // the radio did take it; the updater just cannot tell
}

TEST_F(EndToEnd, WrongPasscodeMeetsASilentRadioWaitsForTimeOut) {
  StartUdpRadio(4661);
  const auto update = Update("730_intel.ruf", UdpOptions(4660));
  EXPECT_EQ(update.exitCode, kCommunicationFailed) << update.out << update.err;
  EXPECT_NE(update.out.find("Likely causes: a wrong IP address, UDP port or passcode"), std::string::npos)
      << update.out;
  StopRadio();
  EXPECT_NE(transcript.find("rejected"), std::string::npos);
}

}  // namespace
}  // namespace flash::testing
