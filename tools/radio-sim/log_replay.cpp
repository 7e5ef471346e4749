/*
 * Plays the radio's side from a RecordedRun. Serial bytes and datagrams are compared with the
 * packet at next_. A full match runs Matched, which queues the recorded chunks as Pause and Write
 * actions. The first disagreement calls Part, after which nothing is answered: serial bytes go
 * through framer_, whose first unit becomes the reported Parting, and later units are noted as
 * unanswered.
 */
#include "radio-sim/log_replay.h"

#include <algorithm>
#include <utility>

namespace flash::radio_sim {

std::string DescribeParting(const Parting& parting, std::size_t packetsRecorded) {
  std::string text = "the updater parts from the log at packet " + std::to_string(parting.packet);
  // A logLine of 0 means the updater sent more than the log holds, so there is no expected packet
  // to show.
  if (parting.logLine == 0) {
    text += ": the log ends after packet " + std::to_string(packetsRecorded) + "\n";
  } else {
    text += " (line " + std::to_string(parting.logLine) + " of the log)\n";
    text += "  expected  " + HexBytes(parting.expected) + "\n";
  }
  text += "  came      " + HexBytes(parting.came) + "\n";
  text += "no more answers from here on\n";
  return text;
}

LogReplay::LogReplay(RecordedRun run, std::uint16_t passcode) : run_(std::move(run)), passcode_(passcode) {}

std::vector<Action> LogReplay::OnSerialBytes(std::span<const std::uint8_t> bytes) {
  std::vector<Action> actions;
  std::size_t i = 0;
  while (i < bytes.size() && !parted_) {
    // Bytes past the last recorded packet part the replay with everything left in this call.
    if (next_ >= run_.packets.size()) {
      Part({bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end()}, false);
      return actions;
    }
    const std::vector<std::uint8_t>& expected = run_.packets[next_].bytes;
    if (bytes[i] != expected[matched_]) {
      // What came is the part that agreed and everything from the first byte that did not.
      std::vector<std::uint8_t> came(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(matched_));
      // For example, with 3f 56 0d expected and 3f already matched, the bytes 57 0d give came = 3f
      // 57 0d.
      came.insert(came.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
      Part(std::move(came), false);
      return actions;
    }
    ++i;
    if (++matched_ == expected.size()) Matched(actions);
  }
  // Reached only when the replay had parted before this call, because Part returns at once.
  if (parted_ && i < bytes.size()) {
    framer_.Feed(bytes.subspan(i));
    TakeUnitsAfterParting(false);
  }
  return actions;
}

std::vector<Action> LogReplay::OnSerialIdle() {
  if (!parted_ && matched_ > 0) {
    // The updater went quiet part-way through the packet the log expects.
    const std::vector<std::uint8_t>& expected = run_.packets[next_].bytes;
    Part({expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(matched_)}, false);
  }
  // Idle is the only caller that asks the framer to flush.
  if (parted_) TakeUnitsAfterParting(true);
  return {};
}

std::vector<Action> LogReplay::OnDatagram(std::span<const std::uint8_t> datagram) {
  std::vector<Action> actions;
  if (!transcript_.AdmitDatagram(datagram, passcode_)) return actions;
  // The whole packet after the two-byte prefix is compared at once, so a datagram parts as one
  // piece without the framer.
  std::vector<std::uint8_t> packet(datagram.begin() + 2, datagram.end());
  if (parted_) {
    Unanswered(packet, "after the parting: not answered");
  } else if (next_ < run_.packets.size() && packet == run_.packets[next_].bytes) {
    Matched(actions);
  } else {
    Part(std::move(packet), true);
  }
  return actions;
}

void LogReplay::Matched(std::vector<Action>& actions) {
  const RecordedPacket& packet = run_.packets[next_];
  TranscriptEntry entry;
  entry.index = ++received_;
  entry.kind = KindName(ClassifyUnit(packet.bytes));
  entry.bytes = packet.bytes;
  // Each chunk at its own delay after the packet came, in the order recorded.
  std::chrono::milliseconds at{0};
  for (const RecordedAnswer& answer : packet.answers) {
    // A pause is queued only when the delay grows: chunks at 40, 40 and 120 ms give Pause 40,
    // Write, Write, Pause 80, Write.
    if (answer.after > at) {
      actions.push_back({Action::Kind::Pause, answer.after - at, {}});
      at = answer.after;
    }
    actions.push_back({Action::Kind::Write, {}, answer.bytes});
    entry.reply.insert(entry.reply.end(), answer.bytes.begin(), answer.bytes.end());
  }
  entry.replied = !packet.answers.empty();
  entry.notes.push_back("log line " + std::to_string(packet.line));
  if (packet.answers.size() > 1) entry.notes.push_back(std::to_string(packet.answers.size()) + " chunks");
  transcript_.Add(std::move(entry));
  ++next_;
  // The next call compares against the following recorded packet from its first byte.
  matched_ = 0;
}

void LogReplay::Part(std::vector<std::uint8_t> came, bool whole) {
  parted_ = true;
  matched_ = 0;
  // Serial bytes are cut by the framer first; the first unit it yields comes back here with whole
  // set.
  if (!whole) {
    framer_.Feed(came);
    TakeUnitsAfterParting(false);
    return;
  }
  Parting parting;
  parting.packet = ++received_;
  // Past the log's end, logLine stays 0 and expected stays empty.
  if (next_ < run_.packets.size()) {
    parting.logLine = run_.packets[next_].line;
    parting.expected = run_.packets[next_].bytes;
  }
  parting.came = std::move(came);
  TranscriptEntry entry;
  entry.index = parting.packet;
  entry.kind = KindName(ClassifyUnit(parting.came));
  entry.bytes = parting.came;
  entry.notes.push_back(parting.logLine == 0 ? std::string("parted: the log ends before it")
                                             : "parted: the log has " + HexBytes(parting.expected));
  transcript_.Add(std::move(entry));
  parting_ = std::move(parting);
  // parting_ is set first, so the listener can already read Parted().
  if (listener_) listener_(*parting_);
}

void LogReplay::TakeUnitsAfterParting(bool flush) {
  const auto take = [this](FramedUnit unit) {
    // Only the first unit after the parting becomes the reported packet.
    if (!parting_) {
      Part(std::move(unit.bytes), true);
    } else {
      Unanswered(unit.bytes, "after the parting: not answered");
    }
  };
  if (flush) {
    if (auto unit = framer_.Flush()) take(std::move(*unit));
  }
  while (auto unit = framer_.Next()) take(std::move(*unit));
}

void LogReplay::Unanswered(const std::vector<std::uint8_t>& bytes, std::string note) {
  TranscriptEntry entry;
  entry.index = ++received_;
  entry.kind = KindName(ClassifyUnit(bytes));
  entry.bytes = bytes;
  entry.notes.push_back(std::move(note));
  transcript_.Add(std::move(entry));
}

}  // namespace flash::radio_sim
