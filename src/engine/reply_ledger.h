#pragma once
// The books a checked run keeps of what it sent and what the radio answered.
//
// The protocol carries no sequence numbers: a late answer, or a copy of one
// the link delivered twice, can look exactly like the answer the run awaits.
// So every answer counts, and the run claims success only when its books are
// exact:
//   - each sending of a packet (a repeat is a sending of its own) owes one
//     answer of the packet's kind, and a record's sending one of its checksum;
//   - an answer is booked against the earliest sending that still owes one of
//     its kind (and, for an echo, of its value); an echo that no sending owes
//     is a wrong echo of the record outstanding; nothing is set aside as a
//     copy while a sending could own it;
//   - an answer that no sending owes is an extra: the answers and the packets
//     fell out of step somewhere, so a packet may have been confirmed by
//     another's answer, and the run cannot be confirmed;
//   - an answer that never came to one sending of a packet sent more than once
//     was lost, which is allowed: the packet has an answer of its own.
// Nothing waits on a clean link: the next packet goes out as soon as the one
// outstanding is confirmed. Only after a wrong echo (whose repeat may leave an
// answer in flight) or a text (whose answer, if any, is unknown) does the next
// packet wait for the link to be quiet, and the end of a run always listens
// for a quiet link before its books are closed.
// The books judge; the engine acts (moves on, repeats, holds, ends).

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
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
// The packet kind a reply answers; Text for 'Z', 'S' and a reply not understood.
PacketKind AnsweredKind(ReplyKind kind);
// Short words for notes: "a data record", "an erase", ...
const char* DescribeKind(PacketKind kind);

// What the books make of one reply.
enum class Verdict : std::uint8_t {
  Confirms,        // the awaited answer of the packet outstanding
  WrongEcho,       // an echo no sending owes: the record outstanding was not taken as sent
  Refused,         // 'Z' or 'S': the radio's answer to the outstanding sending; it moves nothing
  EarlierSending,  // owed by another sending (an earlier packet's, or a repeat's): counted, moves nothing
  TextAnswer,      // came after a text sent to the radio, before the next packet: moves nothing
  Extra,           // no sending owes it: the books can no longer be exact
  NoAnswer,        // not understood: no answer at all
};

class ReplyLedger {
 public:
  // A new run, or a new pass of one: nothing sent, nothing owed.
  void Reset();

  // A packet went out. repeat: the outstanding packet again (a time-out or a
  // wrong echo); otherwise a new packet. echo: the checksum a record's echo
  // must carry. timeoutMs: its reply time-out.
  void Sent(PacketKind kind, std::uint8_t echo, bool repeat, int timeoutMs, std::int64_t nowMs);

  // Any chunk arrived from the radio (the link is not quiet).
  void Arrived(std::int64_t nowMs) { lastArrivalMs_ = nowMs; }

  // One reply of the radio; echo: the value read from an echo reply.
  Verdict Judge(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs);

  // How long the next packet must still wait before it goes out (0: now).
  // holdStartMs: when the wait began, so that a link that never goes quiet
  // cannot hold the run for ever.
  std::int64_t WaitBefore(std::int64_t holdStartMs, std::int64_t nowMs) const;
  // The end of the file: how long the run must still listen before its books
  // are closed (0: done).
  std::int64_t WaitBeforeEnd(std::int64_t holdStartMs, std::int64_t nowMs) const;
  // Why the next packet waits, for the note ("" when it does not).
  const char* HoldReason() const;

  PacketKind OutstandingKind() const { return current_.kind; }
  int OutstandingSendings() const { return current_.sendings; }
  bool OutstandingConfirmed() const { return current_.confirmed; }
  // The round trip of the last answer that confirmed a packet.
  std::int64_t LastRoundTripMs() const { return lastRoundTripMs_; }
  // The quiet that lets an answer still in flight arrive: four of the longest
  // recent round trips, at least 100 ms, at most the outstanding packet's time-out.
  std::int64_t QuietWindowMs() const;

  // Counts of the run, for its end.
  struct Counts {
    int sendings = 0;      // packets that await an answer, repeats included
    int answers = 0;       // answers booked against a sending
    int extras = 0;        // answers no sending owed
    int presumedLost = 0;  // sendings whose answer never came
  };
  Counts Totals() const;
  // The books are exact: no answer came that no sending owed.
  bool Exact() const { return counts_.extras == 0; }

 private:
  struct Sending {
    unsigned packet;  // which packet of the run
    PacketKind kind;
    std::uint8_t echo;
    std::int64_t sentMs;
  };
  struct Outstanding {
    PacketKind kind = PacketKind::VersionQuery;
    unsigned packet = 0;
    std::uint8_t echo = 0;
    int sendings = 0;
    int wrongEchoes = 0;
    bool confirmed = false;
    int timeoutMs = 0;
    std::int64_t lastSentMs = 0;
  };

  // The earliest sending that owes an answer of this kind (and echo); end() when none.
  std::deque<Sending>::iterator OwedBy(PacketKind kind, std::uint8_t echo);
  std::deque<Sending>::iterator OwedByOutstanding();
  void Confirm(std::int64_t roundTripMs);
  // Sendings of packets before the outstanding one are past answering once it is confirmed.
  void PresumeEarlierLost();
  std::int64_t QuietFor(std::int64_t windowMs, std::int64_t holdStartMs, std::int64_t nowMs) const;

  // However many sendings still owe, the books remember this many.
  static constexpr std::size_t kMostOwed = 256;
  static constexpr std::size_t kRecentRoundTrips = 16;

  Outstanding current_;
  unsigned nextPacket_ = 0;
  std::deque<Sending> owed_;  // oldest first
  int textsOwed_ = 0;         // texts sent since the outstanding packet, each may have one answer
  std::int64_t lastTextSentMs_ = 0;
  std::int64_t lastArrivalMs_ = 0;
  std::int64_t lastRoundTripMs_ = 0;
  std::array<std::int64_t, kRecentRoundTrips> recentRoundTrips_{};
  std::size_t roundTripsSeen_ = 0;
  Counts counts_;
};

}  // namespace flash
