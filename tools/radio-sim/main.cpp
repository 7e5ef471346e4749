// radio-sim: a simulated radio for trying the updater without a radio.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "flash_version.h"
#include "radio-sim/comms_log.h"
#include "radio-sim/log_replay.h"
#include "radio-sim/options.h"
#include "radio-sim/pty_transport.h"
#include "radio-sim/sim_host.h"
#include "radio-sim/simulated_radio.h"
#include "radio-sim/udp_transport.h"

namespace {

using flash::radio_sim::LogReplay;
using flash::radio_sim::SimOptions;
using flash::radio_sim::SimulatedRadio;
using flash::radio_sim::Transcript;

// The exit status of a replay that parted from its log.
constexpr int kReplayParted = 3;

bool WriteTranscript(const std::string& path, const Transcript& transcript) {
  if (path.empty()) return true;
  std::ofstream out(path, std::ios::trunc);
  transcript.Write(out);
  out.close();
  if (!out) {
    std::cerr << "radio-sim: cannot write " << path << '\n';
    return false;
  }
  return true;
}

// Each line of the text on standard output behind the program's name, at once.
void Say(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) std::cout << "radio-sim: " << line << '\n';
  std::cout.flush();
}

// The records asked for on the command line; false when one could not be written.
bool WriteRecords(const SimOptions& options, const SimulatedRadio& radio) {
  bool ok = true;
  std::string error;
  if (!options.dumpBin.empty() && !radio.Flash().DumpBinary(options.dumpBin, error)) {
    std::cerr << "radio-sim: " << error << '\n';
    ok = false;
  }
  if (!options.dumpHex.empty() && !radio.Flash().DumpIntelHex(options.dumpHex, error)) {
    std::cerr << "radio-sim: " << error << '\n';
    ok = false;
  }
  return WriteTranscript(options.transcript, radio.GetTranscript()) && ok;
}

// How far the updater followed the log, for the last line.
std::string ReplayVerdict(const LogReplay& replay) {
  if (replay.Parted()) return "replay: parted from the log at packet " + std::to_string(replay.Parted()->packet);
  const std::string of = " of the " + std::to_string(replay.PacketsRecorded()) + " packets in the log";
  if (replay.PacketsMatched() == replay.PacketsRecorded()) return "replay: the updater sent all" + of + ", as recorded";
  return "replay: the updater sent " + std::to_string(replay.PacketsMatched()) + of + ", as recorded, and no more";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flash::radio_sim;

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedOptions parsed = ParseOptions(args);
  if (!parsed.options) {
    std::cerr << "radio-sim: " << parsed.error << "\n(radio-sim --help lists the options)\n";
    return 2;
  }
  const SimOptions& options = *parsed.options;
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "radio-sim " << flash::kProjectVersion << '\n';
    return 0;
  }

  std::optional<SimulatedRadio> radio;
  std::optional<LogReplay> replay;
  std::string error;
  if (!options.replayLog.empty()) {
    ReadLogResult log = ReadCommsLog(options.replayLog);
    if (!log.run) {
      std::cerr << "radio-sim: " << log.error << '\n';
      return 1;
    }
    std::string account = "replaying " + options.replayLog + ": " + std::to_string(log.run->packets.size()) +
                          " packets, " + std::to_string(log.run->answers) + " answers";
    if (log.run->answersBeforeFirstPacket > 0) {
      account += " (" + std::to_string(log.run->answersBeforeFirstPacket) +
                 " received before the first packet are left out)";
    }
    replay.emplace(std::move(*log.run), options.radio.passcode);
    replay->OnParting([&replay](const Parting& parting) { Say(DescribeParting(parting, replay->PacketsRecorded())); });
    Say(account);
  } else {
    radio.emplace(options.radio);
    if (!options.loadBin.empty() && !radio->Flash().LoadBinary(options.loadBin, error)) {
      std::cerr << "radio-sim: " << error << '\n';
      return 1;
    }
  }

  // SIGINT and SIGTERM end the run through a descriptor the loop watches, so the
  // records are written on the way out.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (stopFd < 0) {
    // Without the descriptor a signal must still end the program, records or not.
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
    std::cerr << "radio-sim: signalfd failed; a signal ends the program without records\n";
  }
  signal(SIGPIPE, SIG_IGN);
  // Line-speed pacing sleeps to byte deadlines: ask for wake-ups without the
  // default 50 us of timer slack, or every byte would be late.
  if (options.baud != 0) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  const HostConfig config{options.baud, options.resyncTime, options.exitAfterIdle};
  std::unique_ptr<SimHost> served;
  if (replay) {
    served = std::make_unique<SimHost>(*replay, config);
  } else {
    served = std::make_unique<SimHost>(*radio, config);
  }
  SimHost& host = *served;
  PtyTransport pty;
  UdpTransport udp;
  if (options.udp) {
    if (!udp.Bind(options.udpAddress, options.udpPort, error)) {
      std::cerr << "radio-sim: " << error << '\n';
      return 1;
    }
    host.ServeUdp(udp);
    std::cout << "radio-sim: udp " << options.udpAddress << ':' << udp.Port() << std::endl;
  } else {
    if (!pty.Open(options.linkPath, error)) {
      std::cerr << "radio-sim: " << error << '\n';
      return 1;
    }
    host.ServeSerial(pty);
    std::cout << "radio-sim: serial port " << pty.SlavePath() << std::endl;
    if (!pty.LinkPath().empty()) std::cout << "radio-sim: link " << pty.LinkPath() << std::endl;
  }
  host.WatchStop(stopFd);
  host.Run();

  pty.HangUp();
  udp.Close();
  if (stopFd >= 0) close(stopFd);
  if (replay) {
    const bool written = WriteTranscript(options.transcript, replay->GetTranscript());
    Say(ReplayVerdict(*replay));
    if (!written) return 1;
    return replay->Parted() ? kReplayParted : 0;
  }
  const bool written = WriteRecords(options, *radio);
  std::cout << "radio-sim: " << radio->GetTranscript().SummaryLine() << std::endl;
  return written ? 0 : 1;
}
