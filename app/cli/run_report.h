#pragma once
// What the command-line program makes of a run's events. ConsoleReport shows
// the progress and the radio on the console and keeps the end of the run;
// JsonEvents writes one JSON object a line for scripts.

#include <functional>
#include <optional>
#include <ostream>

#include "cli/console_window.h"
#include "engine/run_events.h"
#include "session/link_health.h"

namespace flash::cli {

class ConsoleReport final : public RunObserver {
 public:
  explicit ConsoleReport(ConsoleWindow& window) : window_(window) {}

  // How the run ended; nothing while it goes on (or when none started).
  const std::optional<RunEnded>& Ended() const { return ended_; }

  void OnRadioIdentified(const RadioIdentified& event) override;
  void OnProgress(const RunProgress& event) override;
  void OnVerifyPassStarted(const VerifyPassStarted& event) override;
  void OnRunEnded(const RunEnded& event) override;

 private:
  ConsoleWindow& window_;
  std::optional<RunEnded> ended_;
};

// One JSON object a line, flushed as written:
//   {"event":"started","mode":"update","file":"...","linesTotal":N,"fileModel":730}
//   {"event":"identified","model":730,"name":"Model 730","dspVersion":2101,"matchesFile":true}
//   {"event":"progress","lines":N,"linesTotal":M,"bytesSent":B}        at most ten a second
//   {"event":"repeated","line":N,"reason":"time-out","sends":K}
//   {"event":"ignored","reason":"extra","reply":":28\r"}
//   {"event":"link-lost","reason":"..."}
//   {"event":"verify-pass","reason":"not-confirmed","linesTotal":N}   progress counts from 0 again
//   {"event":"ended","outcome":"success","exitStatus":0,...,"health":{...}}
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

 private:
  void WriteProgress(const RunProgress& event);
  void Line(const std::string& object);

  std::ostream& out_;
  std::function<double()> seconds_;
  std::function<LinkHealthFigures()> health_;
  std::optional<RunProgress> unwritten_;  // the last progress, when it was not written
  std::optional<double> lastProgressAt_;
  bool writesEnd_;
};

// A JSON string literal of text: quotes, backslashes and control characters
// escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// "update", "verify", "testing".
const char* ModeName(RunMode mode);

}  // namespace flash::cli
