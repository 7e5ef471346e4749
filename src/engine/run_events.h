#pragma once
// What happens in a run, as data. The engine tells its host through one
// observer, beside the texts it shows (the log, the status panes, dialogs and
// comms.txt), so that no front end has to read a text back to learn what
// happened. Every run that starts ends with exactly one RunEnded.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/flash_run.h"

namespace flash {

struct RunStarted {
  RunMode mode = RunMode::Program;
  std::string file;     // the path the operator chose
  int linesTotal = 0;   // data lines counted in the file
  int fileModel = 0;    // the model number at the start of the file's name
};

struct RadioIdentified {
  int modelCode = 0;        // the model the radio reported (0: none; the default model then)
  std::string modelName;    // the updater's name for it; empty for a model it does not know
  int dspVersion = 0;       // e.g. 2101 for DSP version 2.101
  bool matchesFile = false; // the file is for this model
};

// The DSP version as the radio's own texts give it: 2101 -> "2.101".
std::string DspVersionText(int dspVersion);

struct RunProgress {
  int linesProcessed = 0;
  int linesTotal = 0;
  std::uint64_t bytesSent = 0;
};

enum class RepeatReason : std::uint8_t { TimeOut, WrongEcho };

struct PacketRepeated {
  int line = 0;  // physical line of the file (0: the version query or acknowledge)
  RepeatReason reason = RepeatReason::TimeOut;
  int sends = 0;  // sendings of the packet so far, this one included
};

enum class IgnoredReason : std::uint8_t {
  Late,       // owed by an earlier sending (a repeat's, or a packet's before): counted, moves nothing
  Extra,      // no sending owed it: the run cannot be confirmed
  AfterText,  // came after a text sent to the radio
};

struct ReplyIgnored {
  IgnoredReason reason = IgnoredReason::Late;
  std::string reply;  // as received, up to and with its carriage return
};

// A packet's answer came: how long after its latest sending.
struct AnswerTimed {
  std::int64_t roundTripMs = 0;
};

// A verify pass over the same snapshot of the file starts, in the same run:
// its progress counts from 0 again, and its verdict is the run's.
struct VerifyPassStarted {
  VerifyPassReason reason = VerifyPassReason::Asked;
  int linesTotal = 0;
};

struct LinkLost {
  std::string reason;
};

enum class RunOutcome : std::uint8_t {
  Success,               // the radio took the file (update) or matched it (verify)
  Failed,                // lines given up, file checksum errors, or answers out of step
  CommunicationFailure,  // the radio stopped answering, or the link went away
  ModelMismatch,         // the file is for another model
  FileRefused,           // the file cannot be read or is damaged: nothing was sent
  LinkUnavailable,       // the serial port or the socket could not be opened
  NotJudged,             // error checking was off (or a testing run): success cannot be judged
  Stopped,               // the operator stopped the run
  NotConfirmed,          // the file was sent, but an answer came that no packet owed: a line may have
                         // been confirmed by another's answer, so success cannot be claimed
};

struct RunEnded {
  RunOutcome outcome = RunOutcome::Success;
  RunMode mode = RunMode::Program;  // the mode the run was started in (an update with its verify pass: Program)
  // Failed:
  int linesGivenUp = 0;         // lines whose echo was wrong four times
  bool fileChecksumErrors = false;
  bool outOfStep = false;       // answers came that no packet owed (Failed, NotConfirmed)
  // Checked runs: the books of the last pass.
  int sendings = 0;             // packets that awaited an answer, repeats included
  int answers = 0;              // answers booked against a sending
  int extraAnswers = 0;         // answers no sending owed
  // The verdict is a verify pass's, and why it ran (nothing: no verify pass).
  bool verifyPassRan = false;
  VerifyPassReason verifyPassReason = VerifyPassReason::Asked;
  // CommunicationFailure and FileRefused: the line (physical line of the file; 0: none)
  int line = 0;
  int sends = 0;                // CommunicationFailure: sendings of the last packet
  // ModelMismatch:
  int fileModel = 0;
  int radioModel = 0;
  std::string reason;           // in words, for FileRefused, LinkUnavailable, CommunicationFailure
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnRunStarted(const RunStarted&) {}
  virtual void OnRadioIdentified(const RadioIdentified&) {}
  virtual void OnProgress(const RunProgress&) {}
  virtual void OnPacketRepeated(const PacketRepeated&) {}
  virtual void OnReplyIgnored(const ReplyIgnored&) {}
  virtual void OnAnswerTimed(const AnswerTimed&) {}
  virtual void OnLinkLost(const LinkLost&) {}
  virtual void OnVerifyPassStarted(const VerifyPassStarted&) {}
  virtual void OnRunEnded(const RunEnded&) {}
};

// Hands each event to several observers, in the order they were added.
class RunEventFanOut final : public RunObserver {
 public:
  void Add(RunObserver& observer) { observers_.push_back(&observer); }
  void Remove(RunObserver& observer) { std::erase(observers_, &observer); }

  void OnRunStarted(const RunStarted& e) override { Each([&](RunObserver& o) { o.OnRunStarted(e); }); }
  void OnRadioIdentified(const RadioIdentified& e) override { Each([&](RunObserver& o) { o.OnRadioIdentified(e); }); }
  void OnProgress(const RunProgress& e) override { Each([&](RunObserver& o) { o.OnProgress(e); }); }
  void OnPacketRepeated(const PacketRepeated& e) override { Each([&](RunObserver& o) { o.OnPacketRepeated(e); }); }
  void OnReplyIgnored(const ReplyIgnored& e) override { Each([&](RunObserver& o) { o.OnReplyIgnored(e); }); }
  void OnAnswerTimed(const AnswerTimed& e) override { Each([&](RunObserver& o) { o.OnAnswerTimed(e); }); }
  void OnLinkLost(const LinkLost& e) override { Each([&](RunObserver& o) { o.OnLinkLost(e); }); }
  void OnVerifyPassStarted(const VerifyPassStarted& e) override {
    Each([&](RunObserver& o) { o.OnVerifyPassStarted(e); });
  }
  void OnRunEnded(const RunEnded& e) override { Each([&](RunObserver& o) { o.OnRunEnded(e); }); }

 private:
  template <class F>
  void Each(F f) {
    for (RunObserver* observer : observers_) f(*observer);
  }
  std::vector<RunObserver*> observers_;
};

const char* OutcomeName(RunOutcome outcome);          // "success", "failed", ...
const char* IgnoredReasonName(IgnoredReason reason);  // "late", "extra", "after-text"
const char* VerifyPassReasonName(VerifyPassReason reason);  // "asked", "not-confirmed"

}  // namespace flash
