/*
 * Keeps the books of a checked run. Replies are classified by their text and mapped to the packet
 * kind they answer. Sent appends each non-text sending to a queue of owed answers, capped at 256,
 * and starts a new outstanding packet unless it is a repeat. Judge takes the matching sending out
 * of that queue; when the outstanding packet is confirmed, every older sending is dropped as lost.
 * Texts are only counted in textsOwed_, which a new packet clears. The round trips of recent
 * confirmations give the quiet window that WaitBefore and WaitBeforeEnd wait for.
 */
#include "engine/reply_ledger.h"

#include <algorithm>

namespace flash {
namespace {

bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The quiet window is four times the longest recent round trip, and never less than 100 ms.
constexpr std::int64_t kQuietFloorMs = 100;
constexpr std::int64_t kRoundTripsOfQuiet = 4;
// However busy the link, a wait ends after this many of its windows.
constexpr std::int64_t kMostWindowsOfWaiting = 3;

}  // namespace

ReplyKind ClassifyReply(std::string_view reply) {
  const char first = reply.empty() ? '\0' : reply[0];
  // READY is tested before the first character, so a reply containing READY counts as Ready
  // whatever letter it starts with. An empty reply falls through to Unrecognised.
  if (Contains(reply, "READY")) return ReplyKind::Ready;
  switch (first) {
    case ':': return ReplyKind::Echo;
    case 'Z': return ReplyKind::BadCommand;
    case 'E': return ReplyKind::Erased;
    case 'G': return ReplyKind::Go;
    case 'A': return ReplyKind::Segment;
    case 'S': return ReplyKind::SReply;
    default: break;
  }
  if (Contains(reply, "DSP")) return ReplyKind::Dsp;
  if (Contains(reply, "VER")) return ReplyKind::Version;
  return ReplyKind::Unrecognised;
}

PacketKind AnsweredKind(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::Ready:
    case ReplyKind::Dsp: return PacketKind::Acknowledge;
    case ReplyKind::Echo: return PacketKind::Record;
    case ReplyKind::Erased: return PacketKind::Erase;
    case ReplyKind::Go: return PacketKind::Go;
    case ReplyKind::Segment: return PacketKind::Segment;
    case ReplyKind::Version: return PacketKind::VersionQuery;
    // 'Z', 'S' and unrecognised replies map to Text here. Judge handles all three before it ever
    // calls this.
    default: return PacketKind::Text;
  }
}

const char* DescribeKind(PacketKind kind) {
  switch (kind) {
    case PacketKind::VersionQuery: return "the version query";
    case PacketKind::Acknowledge: return "the acknowledge";
    case PacketKind::Record: return "a data record";
    case PacketKind::Segment: return "a segment address";
    case PacketKind::Erase: return "an erase";
    case PacketKind::Go: return "a G command";
    case PacketKind::Text: return "a text";
  }
  return "a packet";
}

// Assigning a freshly built ledger resets every field, counters and round-trip history included.
void ReplyLedger::Reset() { *this = ReplyLedger(); }

void ReplyLedger::Sent(PacketKind kind, std::uint8_t echo, bool repeat, int timeoutMs, std::int64_t nowMs) {
  if (kind == PacketKind::Text) {
    textsOwed_ += 1;
    lastTextSentMs_ = nowMs;
    return;
  }
  counts_.sendings += 1;
  // A repeat made before anything was sent still opens a new packet. Packet numbers start at 1.
  if (!repeat || current_.sendings == 0) {
    current_ = Outstanding{kind, ++nextPacket_, echo, 0, 0, false, timeoutMs, nowMs};
    // Texts sent before this packet stop being owed, so a late answer to one of them becomes an
    // extra.
    textsOwed_ = 0;
  }
  current_.sendings += 1;
  // A repeat keeps the packet number, echo, wrong-echo count and confirmation, and only refreshes
  // the time-out and the time of the last sending.
  current_.timeoutMs = timeoutMs;
  current_.lastSentMs = nowMs;
  // With 256 sendings owed, the next one drops the oldest and counts it as lost.
  if (owed_.size() == kMostOwed) {
    // The oldest is forgotten: an answer that still comes for it counts as an extra.
    owed_.pop_front();
    counts_.presumedLost += 1;
  }
  owed_.push_back(Sending{current_.packet, current_.kind, current_.echo, nowMs});
}

std::deque<ReplyLedger::Sending>::iterator ReplyLedger::OwedBy(PacketKind kind, std::uint8_t echo) {
  return std::find_if(owed_.begin(), owed_.end(), [&](const Sending& sending) {
    // owed_ is oldest first, so this finds the earliest match. Records must also match the echo
    // value; other kinds match on kind alone.
    return sending.kind == kind && (kind != PacketKind::Record || sending.echo == echo);
  });
}

std::deque<ReplyLedger::Sending>::iterator ReplyLedger::OwedByOutstanding() {
  return std::find_if(owed_.begin(), owed_.end(),
                      [&](const Sending& sending) { return sending.packet == current_.packet; });
}

void ReplyLedger::Confirm(std::int64_t roundTripMs) {
  current_.confirmed = true;
  lastRoundTripMs_ = roundTripMs;
  // A ring of the last 16 round trips; the 17th overwrites slot 0.
  recentRoundTrips_[roundTripsSeen_ % kRecentRoundTrips] = roundTripMs;
  roundTripsSeen_ += 1;
  PresumeEarlierLost();
}

void ReplyLedger::PresumeEarlierLost() {
  // The radio answers in order: once this packet has its answer, every
  // answer to the packets before it has been sent.
  const auto before = std::remove_if(owed_.begin(), owed_.end(),
                                     [&](const Sending& sending) { return sending.packet != current_.packet; });
  // remove_if moves the sendings of other packets to the tail. For example, if packets 5, 6 and 6
  // are owed while 6 is outstanding, packet 5 is counted as lost and erased, and the repeat of 6
  // stays owed.
  counts_.presumedLost += static_cast<int>(owed_.end() - before);
  owed_.erase(before, owed_.end());
}

Verdict ReplyLedger::Judge(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs) {
  if (kind == ReplyKind::Unrecognised) return Verdict::NoAnswer;
  const auto extra = [&] {
    counts_.extras += 1;
    return Verdict::Extra;
  };
  const auto answerToText = [&] {
    textsOwed_ -= 1;
    return Verdict::TextAnswer;
  };

  // 'Z' and 'S' are booked against the earliest owed sending of the outstanding packet, whatever
  // its kind.
  if (kind == ReplyKind::BadCommand || kind == ReplyKind::SReply) {
    // The radio's word that it did not take the packet: it answers the
    // outstanding sending, and the reply time-out repeats the packet.
    if (const auto sending = OwedByOutstanding(); sending != owed_.end()) {
      owed_.erase(sending);
      counts_.answers += 1;
      return current_.confirmed ? Verdict::EarlierSending : Verdict::Refused;
    }
    return textsOwed_ > 0 ? answerToText() : extra();
  }

  const PacketKind answers = AnsweredKind(kind);
  if (const auto sending = OwedBy(answers, echo); sending != owed_.end()) {
    const bool outstanding = sending->packet == current_.packet;
    owed_.erase(sending);
    counts_.answers += 1;
    // Only the first answer to the outstanding packet confirms it. Its round trip is measured from
    // the packet's latest sending.
    if (!outstanding || current_.confirmed) return Verdict::EarlierSending;
    Confirm(nowMs - current_.lastSentMs);
    return Verdict::Confirms;
  }
  // An echo whose value no sending owes, while a record is still unconfirmed, uses up one sending
  // of that record as a wrong echo.
  if (kind == ReplyKind::Echo && current_.kind == PacketKind::Record && !current_.confirmed) {
    if (const auto sending = OwedByOutstanding(); sending != owed_.end()) {
      owed_.erase(sending);
      counts_.answers += 1;
      current_.wrongEchoes += 1;
      return Verdict::WrongEcho;
    }
  }
  // A text carries no checksum: an echo is not its answer, but the unlock's ":00".
  if (textsOwed_ > 0 && (kind != ReplyKind::Echo || echo == 0)) return answerToText();
  return extra();
}

std::int64_t ReplyLedger::QuietWindowMs() const {
  const std::size_t seen = std::min(roundTripsSeen_, kRecentRoundTrips);
  const std::int64_t longest =
      seen == 0 ? 0 : *std::max_element(recentRoundTrips_.begin(), recentRoundTrips_.begin() + static_cast<std::ptrdiff_t>(seen));
  // The ceiling is never below the floor, so the clamp stays valid even with a time-out under 100
  // ms. For example, round trips of 30 and 45 ms with a 2000 ms time-out give 180 ms. With no
  // round trip yet the window is 100 ms.
  const std::int64_t ceiling = std::max<std::int64_t>(kQuietFloorMs, current_.timeoutMs);
  return std::clamp(kRoundTripsOfQuiet * longest, kQuietFloorMs, ceiling);
}

std::int64_t ReplyLedger::QuietFor(std::int64_t windowMs, std::int64_t holdStartMs, std::int64_t nowMs) const {
  const std::int64_t lastHeard = std::max({lastArrivalMs_, current_.lastSentMs, lastTextSentMs_});
  // With a 180 ms window, the last event at 1000 and the hold started at 900, the deadline is
  // min(1180, 1440) = 1180. At 1100 that leaves 80 ms; once the deadline has passed, the result is
  // 0.
  const std::int64_t deadline = std::min(lastHeard + windowMs, holdStartMs + kMostWindowsOfWaiting * windowMs);
  return std::max<std::int64_t>(0, deadline - nowMs);
}

const char* ReplyLedger::HoldReason() const {
  if (textsOwed_ > 0) return "a text was sent to the radio, whose answer, if any, may still come";
  if (current_.confirmed && current_.wrongEchoes > 0) {
    return "the packet before was repeated after a wrong echo, and an answer to it may still be on its way";
  }
  return "";
}

std::int64_t ReplyLedger::WaitBefore(std::int64_t holdStartMs, std::int64_t nowMs) const {
  // An empty reason means nothing holds the next packet.
  if (*HoldReason() == '\0') return 0;
  return QuietFor(QuietWindowMs(), holdStartMs, nowMs);
}

std::int64_t ReplyLedger::WaitBeforeEnd(std::int64_t holdStartMs, std::int64_t nowMs) const {
  // The end of a run always waits for a quiet link, whether or not there is a hold reason.
  return QuietFor(QuietWindowMs(), holdStartMs, nowMs);
}

ReplyLedger::Counts ReplyLedger::Totals() const {
  Counts totals = counts_;
  // Sendings still owed when the totals are taken count as lost.
  totals.presumedLost += static_cast<int>(owed_.size());
  return totals;
}

}  // namespace flash
