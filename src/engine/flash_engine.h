#pragma once
// The flash engine: one update, verify or testing run over one RUF file. It
// reacts to events (a command, a reply chunk, a timer expiry) and acts only
// through the window services, the logs and the radio link, so given the same
// events it sends the same bytes in the same order.
//
// Where its operations live:
//   line_encoder.cpp   ProcessLine: one RUF line into one packet
//   run_driver.cpp     the run commands, StartRun, PumpLines, CloseRun, the results, SendToRadio
//   reply_parser.cpp   ParseRadioReply and the model check
//   reply_timers.cpp   ArmReplyTimer, StopReplyTimer, OnTimer, the WM_NEXT_LINE handler,
//                      and the waits for a quiet link (held packets, the end of a run)
//   reply_ledger.cpp   the books of packets sent and answers received
//   ruf_text.cpp       the file, read once; ruf_check.cpp the file check

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/flash_run.h"
#include "engine/radio_link.h"
#include "engine/reply_ledger.h"
#include "engine/run_events.h"
#include "logs/logs.h"
#include "services/clock.h"
#include "services/window_services.h"

namespace flash {

class FlashEngine {
 public:
  FlashEngine(WindowServices& window, Clock& clock, Logs& logs, RadioLink& link);
  ~FlashEngine();
  FlashEngine(const FlashEngine&) = delete;
  FlashEngine& operator=(const FlashEngine&) = delete;

  // Where the run's events go (nothing: nowhere). The observer outlives the engine's use of it.
  void SetObserver(RunObserver* observer);

  FlashRun& Run() { return run_; }
  const FlashRun& Run() const { return run_; }

  // A command of the main window; false when it is not one of the engine's.
  bool OnCommand(int commandId);
  // Whether a command is enabled now: the window greys out the others, and a
  // disabled command that reaches the engine does nothing.
  bool CommandEnabled(int commandId) const;

  // Reply chunks from the links, on the window thread.
  void ParseRadioReply(const std::uint8_t* text, std::uint8_t count);
  void ParseRadioReply(std::string_view text);
  // Window timer expiry.
  void OnTimer(int timerId);
  // The WM_NEXT_LINE handler.
  int OnNextLine();
  // Stops TIMER_VERSION: the links call it when data arrives from the radio.
  void StopVersionTimer();
  // The link is gone (the serial device hung up or was unplugged): a run
  // under way ends with the communication error at once, instead of
  // repeating into a dead port for forty seconds.
  void OnLinkLost(std::string_view reason);
  // Asks the radio for its version and model over the link the settings
  // select, and sends nothing else: no acknowledge, no line, no dialog. Given a
  // file, tells whether the file is for that model. Reports RadioIdentified
  // and ends with RunEnded: Success when the radio answered, otherwise
  // CommunicationFailure or LinkUnavailable. Only when no run is under way.
  void Identify(const std::string& file = {});
  bool Identifying() const { return identifying_; }

  // The operator (or a signal) stops the run under way: nothing more is sent,
  // the file and comms.txt are closed with a note, and no result dialog shows.
  void StopByOperator(std::string_view reason);

  // Operations of the run, public so that hosts and tests can reach them by name.
  void StartRun();
  LineResult PumpLines();
  LineResult ProcessLine();
  void CloseRun();
  void ShowSuccessResult();
  void ShowFailureResult();
  void ShowCommError();
  void SendToRadio(const std::uint8_t* data, std::size_t length);
  void ArmReplyTimer();
  void StopReplyTimer();

  // A run is under way: "?V\r" has gone out and the run has not ended or stopped.
  bool RunActive() const {
    return run_.State == RunState::VersionQuery || run_.State == RunState::Streaming ||
           run_.State == RunState::Draining;
  }
  // The books of the run's packets and answers (counts for the end of a run).
  const ReplyLedger& Ledger() const { return ledger_; }

 private:
  void StartRunCommand(RunMode mode);
  bool ReadAndCheckFile(const std::string& path);
  void CloseRufFile();
  // What every exchange with the radio starts from: no retry spent, nothing owed.
  void ResetExchange();
  // The version query that opens a pass over the file (the run's first, or a verify pass).
  void SendVersionQuery();
  void StopRun();
  // The file is done and the end listened out: the pass's verdict, then the
  // run's end, or a verify pass that decides it.
  void FinishRun();
  RunOutcome PassOutcome() const;
  // Starts a verify pass over the same snapshot when the policy and the file
  // allow it; false when the run ends with the pass before.
  bool StartVerifyPass(RunOutcome passOutcome);
  // Replies are judged (not testing mode, not ignore-errors mode).
  bool ChecksReplies() const;
  // A packet that awaits an answer: held back while the ledger says so.
  void SendRequest(PacketKind kind, const std::uint8_t* data, std::size_t length, bool repeat);
  void Transmit(PacketKind kind, const std::uint8_t* data, std::size_t length, bool repeat);
  void SendText(std::string_view text);
  // The version query and the acknowledges: remembered for a repeat before the first RUF line.
  void SendControlPacket(std::string_view packet, PacketKind kind, bool repeat);
  // The waits for a quiet link: a held packet goes out, the run ends, or the wait goes on.
  void ReviewWaits();
  // A run that heard nothing from the radio: the link's likely causes, in the log.
  void ExplainSilence();
  // The communication failure: the event, then the dialog.
  void EndWithCommError(std::string reason);
  void EndRun(RunEnded ended);
  void EndIdentify(RunOutcome outcome, std::string reason);
  int SendsOfOutstanding() const;
  std::string DescribeOutstanding() const;

  // Line encoder pieces.
  LineResult EncodeNextLine();
  LineResult EncodeComment();
  LineResult EncodeDirective();
  LineResult EncodeIntelHex();
  LineResult EncodeSRecord();
  LineResult SkipUnrecognisedLine();
  LineResult RejectUnreadableRecord(std::string_view problem);
  void SendPacket(std::size_t length);
  std::string_view CurrentLine() const;

  // Reply parser pieces.
  void JudgeReply(std::string_view reply);
  std::uint8_t ReadEcho(std::string_view reply);
  void OnWrongEcho();
  // Reads the version reply and checks the model. acknowledge: a match sends the acknowledge.
  void CheckVersionReply(std::string_view text, bool acknowledge);
  void NoteReply(std::string_view reply, std::string_view what);

  WindowServices& window_;
  Clock& clock_;
  Logs& logs_;
  RadioLink& link_;
  FlashRun run_;
  ReplyLedger ledger_;
  PacketKind sendingKind_ = PacketKind::VersionQuery;  // the packet SendToRadio is sending
  std::uint8_t sendingEcho_ = 0;                       // ... the checksum its echo must carry (a record)
  bool sendingRepeat_ = false;                         // ... and whether it repeats the one outstanding
  PacketKind lastControlKind_ = PacketKind::VersionQuery;
  bool repeating_ = false;  // ProcessLine is repeating the last line
  bool identifying_ = false;  // the exchange under way is an Identify, not a run
  RunObserver* observer_;
  std::uint64_t bytesSent_ = 0;     // this run's
  bool fileErrorsThisRun_ = false;  // a record of the file itself failed (checksum, unreadable)
};

}  // namespace flash
