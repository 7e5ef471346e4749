#pragma once
// What the command-line program makes of a run's events. ConsoleReport shows
// the progress and the radio on the console and keeps the end of the run;
// JsonEvents writes one JSON object a line for scripts.

#include <functional>
#include <optional>
#include <ostream>

#include "cli/console_window.h"
#include "cli/json_text.h"
#include "engine/run_events.h"
#include "session/link_health.h"

namespace flash::cli {

class ConsoleReport final : public RunObserver {
 public:
  // verbose: every repeated packet and set-aside reply gets a line too.
  explicit ConsoleReport(ConsoleWindow& window, bool verbose = false) : window_(window), verbose_(verbose) {}

  // How the run ended; nothing while it goes on (or when none started).
  const std::optional<RunEnded>& Ended() const { return ended_; }

  void OnRadioIdentified(const RadioIdentified& event) override;
  void OnProgress(const RunProgress& event) override;
  void OnVerifyPassStarted(const VerifyPassStarted& event) override;
  void OnPacketRepeated(const PacketRepeated& event) override;
  void OnReplyIgnored(const ReplyIgnored& event) override;
  void OnRunEnded(const RunEnded& event) override;

 private:
  ConsoleWindow& window_;
  bool verbose_;
  std::optional<RunEnded> ended_;
};

// One JSON object a line, flushed as written; every object begins with
// "schema":1, and a value that is not known is left out:
//   {"schema":1,"event":"started","mode":"update","file":"...","linesTotal":N,"fileModel":730,
//    "errorChecking":true}
//   {"schema":1,"event":"identified","model":730,"name":"Model 730","dspVersion":2101,"matchesFile":true}
//   {"schema":1,"event":"progress","lines":N,"linesTotal":M,"bytesSent":B}  at most ten a second
//   {"schema":1,"event":"repeated","line":N,"reason":"time-out","sends":K}
//   {"schema":1,"event":"ignored","reason":"extra","reply":":28\r"}
//   {"schema":1,"event":"link-lost","reason":"..."}
//   {"schema":1,"event":"verify-pass","reason":"not-confirmed","linesTotal":N}  progress counts from 0 again
//   {"schema":1,"event":"ended","outcome":"success","exitStatus":0,...,"commsLog":"...","health":{...}}
class JsonEvents final : public RunObserver {
 public:
  // seconds: a steady clock, for the pace of progress lines; health: the
  // link's figures at the end of the run. writesEnd: the end of the run is
  // the program's last line (false: the program writes its own).
  JsonEvents(std::ostream& out, std::function<double()> seconds, std::function<LinkHealthFigures()> health,
             bool writesEnd = true);

  void OnRunStarted(const RunStarted& event) override;
  void OnRadioIdentified(const RadioIdentified& event) override;
  void OnProgress(const RunProgress& event) override;
  void OnPacketRepeated(const PacketRepeated& event) override;
  void OnReplyIgnored(const ReplyIgnored& event) override;
  void OnLinkLost(const LinkLost& event) override;
  void OnVerifyPassStarted(const VerifyPassStarted& event) override;
  void OnRunEnded(const RunEnded& event) override;

  // What the command knows of its run beyond the events: whether the replies
  // are checked, and the communication log's path while it is open (empty:
  // none). Without them the fields are left out (identify).
  void SetRunFacts(bool errorChecking, std::function<std::string()> openCommsLog);

 private:
  void WriteProgress(const RunProgress& event);
  void AddRunFacts(JsonObject& object) const;
  void Line(const JsonObject& object);

  std::ostream& out_;
  std::optional<bool> errorChecking_;
  std::function<std::string()> openCommsLog_;
  bool fileGiven_ = false;  // the run has a file, so whether the radio matches it is known
  std::function<double()> seconds_;
  std::function<LinkHealthFigures()> health_;
  std::optional<RunProgress> unwritten_;  // the last progress, when it was not written
  std::optional<double> lastProgressAt_;
  bool writesEnd_;
};

// "update", "verify", "testing".
const char* ModeName(RunMode mode);

}  // namespace flash::cli
