#pragma once
// The books a checked run keeps of what it sent and what the radio answered,
// so that an answer moves the run on only when it answers the packet that is
// outstanding, and a second answer to one packet never counts for the next.
//
// The protocol carries no sequence numbers: a late echo of an earlier line, or
// a copy of one the link delivered twice, can look exactly like the answer the
// run awaits. The books rest on what the radio does: it answers each packet
// once, in the order received. So:
//   - an answer counts only for the kind of packet outstanding ("A" for a
//     segment packet, "E" for an erase, an echo for a record, ...);
//   - a packet sent more than once (a time-out repeated it) may still have
//     answers on their way after it is confirmed: the next packet waits until
//     they have come, or until the link has been quiet for the packet's own
//     reply time-out (the protocol's measure of an answer that will not come);
//   - a copy of an answer arrives right after it: a packet whose awaited
//     answer equals one just received, or that follows a text whose answer (if
//     any) is unknown, waits until the link has been quiet for a short window
//     (a few round trips); an answer that repeats one just received for an
//     earlier packet is a copy, not the outstanding packet's answer;
//   - an answer of the outstanding kind that no sending is waiting for, or a
//     checksum echo no record awaits, means the answers fell out of step:
//     such a run never reports success.
// The books judge; the engine acts (moves on, repeats, holds, fails).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace flash {

// What kind of answer a packet waits for.
enum class PacketKind : std::uint8_t {
  VersionQuery,  // "?V\r": the version reply
  Acknowledge,   // "XX\r", "ZZ\r": READY (or a text containing DSP)
  Record,        // a data or S-record packet: the checksum echo ':'
  Segment,       // an extended segment address packet: "A"
  Erase,         // 'E': "E"
  Go,            // 'G': "G"
  Text,          // pass-through text, UNLOCKBOOT: no answer awaited, one may come
};

// A reply, classified by the first test that holds: READY anywhere, ':', 'Z',
// 'E', 'G', 'A', 'S', DSP anywhere, VER anywhere, anything else.
enum class ReplyKind : std::uint8_t {
  Ready, Echo, BadCommand, Erased, Go, Segment, SReply, Dsp, Version, Unrecognised,
};

ReplyKind ClassifyReply(std::string_view reply);
// The packet kind a reply answers; Text when it answers none (Z, S, unrecognised).
PacketKind AnsweredKind(ReplyKind kind);
// Short words for notes: "the echo of a data record", "an erase", ...
const char* DescribeKind(PacketKind kind);

// What the books make of one answer.
enum class Verdict : std::uint8_t {
  Confirms,         // answers the outstanding packet as awaited
  WrongEcho,        // answers the outstanding record with another checksum
  EarlierSending,   // answers another sending of a packet already confirmed: counted, moves nothing
  TextAnswer,       // answers a text sent just before (pass-through, unlock): moves nothing
  Duplicate,        // repeats an answer just received for an earlier packet: a copy, ignored
  OtherKind,        // answers a packet of another kind than the one outstanding: late or stray, ignored
  Unowed,           // of the outstanding kind, or an echo, that no sending awaits: the answers fell out of step
  NoAnswer,         // 'Z', 'S' or a reply not understood: the radio's business, no answer to count
};

class ReplyLedger {
 public:
  // A new run: nothing sent, nothing owed.
  void Reset();

  // A packet went out. repeat: the outstanding packet again (a time-out or a
  // wrong echo); otherwise a new packet, whose answer is awaited, and answers
  // still owed to the one before are presumed lost. timeoutMs: its reply time-out.
  void Sent(PacketKind kind, bool repeat, int timeoutMs, std::int64_t nowMs);

  // Any chunk arrived from the radio (the link is not quiet).
  void Arrived(std::int64_t nowMs) { lastArrivalMs_ = nowMs; }

  // One answer of the radio. echo: the value read from an echo reply;
  // expectedEcho: the checksum the outstanding record's echo must carry.
  Verdict Judge(ReplyKind kind, std::uint8_t echo, std::uint8_t expectedEcho, std::int64_t nowMs);

  // How long a new packet of this kind must still wait before it goes out (0:
  // now). holdStartMs: when the wait began, so that a link that never goes
  // quiet cannot hold the run for ever.
  std::int64_t WaitBefore(PacketKind kind, std::uint8_t echo, std::int64_t holdStartMs, std::int64_t nowMs) const;
  // The end of the file: how long the run must still listen before its end (0: done).
  std::int64_t WaitBeforeEnd(std::int64_t holdStartMs, std::int64_t nowMs) const;
  // What was outstanding, for notes: "the echo of a data record", ...
  PacketKind OutstandingKind() const { return current_.kind; }
  int OutstandingSendings() const { return current_.sendings; }
  bool OutstandingConfirmed() const { return current_.confirmed; }
  // Answers still owed to the outstanding packet once it has had one.
  int OwedToConfirmed() const { return OwedAfterAnswer() ? current_.sendings - current_.answers : 0; }
  // The short window of quiet that lets a copy of an answer arrive: four round
  // trips of the last confirmed packet, at least 100 ms and at most 2 s.
  std::int64_t QuietWindowMs() const;

  // Counts of the run, for its end.
  struct Counts {
    int sends = 0;            // packets that await an answer, repeats included
    int answers = 0;          // answers counted against a sending
    int unowed = 0;           // answers no sending awaited
    int presumedLost = 0;     // answers never received after a repeat
    std::int64_t lastRoundTripMs = 0;
  };
  const Counts& Totals() const { return counts_; }
  bool OutOfStep() const { return counts_.unowed > 0; }

 private:
  struct Outstanding {
    PacketKind kind = PacketKind::VersionQuery;
    int sendings = 0;
    int answers = 0;
    bool confirmed = false;
    int timeoutMs = 0;
    std::int64_t lastSentMs = 0;
    unsigned serial = 0;  // which packet of the run
  };
  struct RecentAnswer {
    ReplyKind kind;
    std::uint8_t echo;
    std::int64_t atMs;
    unsigned serial;  // the packet it was counted for
  };

  bool Fits(ReplyKind kind) const;
  bool OwedAfterAnswer() const { return current_.answers > 0 && current_.answers < current_.sendings; }
  bool RecentlyAnswered(PacketKind kind, std::uint8_t echo, std::int64_t nowMs) const;
  bool IsRecentCopy(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs, bool earlierPacketsOnly) const;
  // An answer counted against the packet outstanding, and kept for the copies that may follow.
  void BookAnswer(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs);
  void Remember(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs);
  std::int64_t QuietFor(std::int64_t windowMs, std::int64_t holdStartMs, std::int64_t nowMs) const;

  static constexpr std::size_t kRecentAnswers = 4;

  Outstanding current_;
  unsigned nextSerial_ = 0;
  int textsOwed_ = 0;             // texts sent since the outstanding packet, whose answer may come
  int lateEchoes_ = 0;            // echoes presumed lost that may still come, until a later record is answered
  std::int64_t lastTextSentMs_ = 0;
  std::int64_t lastArrivalMs_ = 0;
  std::deque<RecentAnswer> recent_;
  Counts counts_;
};

}  // namespace flash
