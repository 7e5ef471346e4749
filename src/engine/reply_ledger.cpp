#include "engine/reply_ledger.h"

#include <algorithm>

namespace flash {
namespace {

bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

constexpr std::int64_t kQuietFloorMs = 100;
constexpr std::int64_t kQuietCeilingMs = 2000;
constexpr std::int64_t kRoundTripsOfQuiet = 4;
// However busy the link, a wait ends after this many of its windows.
constexpr std::int64_t kMostWindowsOfWaiting = 3;

}  // namespace

ReplyKind ClassifyReply(std::string_view reply) {
  const char first = reply.empty() ? '\0' : reply[0];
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

void ReplyLedger::Reset() { *this = ReplyLedger(); }

void ReplyLedger::Sent(PacketKind kind, bool repeat, int timeoutMs, std::int64_t nowMs) {
  if (kind == PacketKind::Text) {
    textsOwed_ += 1;
    lastTextSentMs_ = nowMs;
    return;
  }
  counts_.sends += 1;
  if (repeat && current_.sendings > 0) {
    current_.sendings += 1;
    current_.confirmed = false;
    current_.timeoutMs = timeoutMs;
    current_.lastSentMs = nowMs;
    return;
  }
  const int lost = current_.sendings - current_.answers;
  counts_.presumedLost += lost;
  if (current_.kind == PacketKind::Record) lateEchoes_ += lost;
  current_ = Outstanding{kind, 1, 0, false, timeoutMs, nowMs, ++nextSerial_};
  textsOwed_ = 0;
}

bool ReplyLedger::Fits(ReplyKind kind) const { return AnsweredKind(kind) == current_.kind; }

bool ReplyLedger::IsRecentCopy(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs, bool earlierPacketsOnly) const {
  const std::int64_t window = QuietWindowMs();
  return std::any_of(recent_.begin(), recent_.end(), [&](const RecentAnswer& answer) {
    return answer.kind == kind && (kind != ReplyKind::Echo || answer.echo == echo) && nowMs - answer.atMs < window &&
           (!earlierPacketsOnly || answer.serial != current_.serial);
  });
}

bool ReplyLedger::RecentlyAnswered(PacketKind kind, std::uint8_t echo, std::int64_t nowMs) const {
  const std::int64_t window = QuietWindowMs();
  return std::any_of(recent_.begin(), recent_.end(), [&](const RecentAnswer& answer) {
    return AnsweredKind(answer.kind) == kind && (kind != PacketKind::Record || answer.echo == echo) &&
           nowMs - answer.atMs < window;
  });
}

void ReplyLedger::Remember(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs) {
  // A copy follows its original closely: the last few answers are all it can be a copy of.
  if (recent_.size() == kRecentAnswers) recent_.pop_front();
  recent_.push_back(RecentAnswer{kind, echo, nowMs, current_.serial});
}

void ReplyLedger::BookAnswer(ReplyKind kind, std::uint8_t echo, std::int64_t nowMs) {
  current_.answers += 1;
  counts_.answers += 1;
  Remember(kind, echo, nowMs);
}

Verdict ReplyLedger::Judge(ReplyKind kind, std::uint8_t echo, std::uint8_t expectedEcho, std::int64_t nowMs) {
  if (AnsweredKind(kind) == PacketKind::Text) return Verdict::NoAnswer;
  if (Fits(kind) && current_.answers < current_.sendings) {
    if (current_.confirmed) {
      BookAnswer(kind, echo, nowMs);
      return Verdict::EarlierSending;
    }
    if (kind == ReplyKind::Echo && echo != expectedEcho) {
      // An echo just received for an earlier packet, delivered again: not this record's answer.
      if (IsRecentCopy(kind, echo, nowMs, true)) return Verdict::Duplicate;
      BookAnswer(kind, echo, nowMs);
      return Verdict::WrongEcho;
    }
    current_.confirmed = true;
    counts_.lastRoundTripMs = nowMs - current_.lastSentMs;
    // The radio answers in order: echoes owed to records before this one will not come now.
    if (kind == ReplyKind::Echo) lateEchoes_ = 0;
    BookAnswer(kind, echo, nowMs);
    return Verdict::Confirms;
  }
  if (IsRecentCopy(kind, echo, nowMs, false)) return Verdict::Duplicate;
  if (textsOwed_ > 0) {
    textsOwed_ -= 1;
    return Verdict::TextAnswer;
  }
  if (kind == ReplyKind::Echo && lateEchoes_ > 0) {
    // A record's echo that was presumed lost came after all.
    lateEchoes_ -= 1;
    counts_.answers += 1;
    counts_.presumedLost -= 1;
    return Verdict::EarlierSending;
  }
  // An echo carries a line's checksum: one that no record awaits means an
  // earlier record may have been confirmed by another's answer. Other
  // replies carry nothing of a line and are set aside.
  if (!Fits(kind) && kind != ReplyKind::Echo) return Verdict::OtherKind;
  counts_.unowed += 1;
  return Verdict::Unowed;
}

std::int64_t ReplyLedger::QuietWindowMs() const {
  return std::clamp(kRoundTripsOfQuiet * counts_.lastRoundTripMs, kQuietFloorMs, kQuietCeilingMs);
}

std::int64_t ReplyLedger::QuietFor(std::int64_t windowMs, std::int64_t holdStartMs, std::int64_t nowMs) const {
  const std::int64_t lastHeard = std::max({lastArrivalMs_, current_.lastSentMs, lastTextSentMs_});
  const std::int64_t deadline = std::min(lastHeard + windowMs, holdStartMs + kMostWindowsOfWaiting * windowMs);
  return std::max<std::int64_t>(0, deadline - nowMs);
}

std::int64_t ReplyLedger::WaitBefore(PacketKind kind, std::uint8_t echo, std::int64_t holdStartMs,
                                     std::int64_t nowMs) const {
  std::int64_t wait = 0;
  // The packet before went out more than once and has had an answer: its
  // other answers may still come.
  if (OwedAfterAnswer()) wait = QuietFor(current_.timeoutMs, holdStartMs, nowMs);
  // A copy of an answer just received, or an answer to a text, could pass for this packet's.
  if (textsOwed_ > 0 || RecentlyAnswered(kind, echo, nowMs)) {
    wait = std::max(wait, QuietFor(QuietWindowMs(), holdStartMs, nowMs));
  }
  return wait;
}

std::int64_t ReplyLedger::WaitBeforeEnd(std::int64_t holdStartMs, std::int64_t nowMs) const {
  std::int64_t wait = QuietFor(QuietWindowMs(), holdStartMs, nowMs);
  if (OwedAfterAnswer()) wait = std::max(wait, QuietFor(current_.timeoutMs, holdStartMs, nowMs));
  return wait;
}

}  // namespace flash
