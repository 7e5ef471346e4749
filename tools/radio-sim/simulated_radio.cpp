/*
 * Plays the radio side of the link. Each complete packet, whether from the serial framer or a UDP
 * datagram, goes through Process, which counts it and gets the normal reply from AnswerPacket.
 * Process then bends that reply as the fault plan says and returns pauses, writes, delayed copies
 * and a hang-up for the host to carry out. Data, segment and S-record packets are checked against
 * their checksums and write into, or compare with, the simulated flash, using the segment set by
 * the last segment packet. Every packet processed leaves a transcript entry with its reply and
 * notes, and after a hang-up or the packet limit further packets are ignored.
 */
#include "radio-sim/simulated_radio.h"

#include <cstdio>
#include <utility>

namespace flash::radio_sim {

namespace {

std::vector<std::uint8_t> TextBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// ':' and the checksum as two upper-case hex digits, then '\r'.
std::vector<std::uint8_t> Echo(std::uint8_t checksum) {
  char text[8];
  // Example: checksum 0x3C gives the four bytes ":3C\r".
  std::snprintf(text, sizeof text, ":%02X\r", static_cast<unsigned>(checksum));
  return TextBytes(text);
}

// Adds one, wrapping 0xFF to 0x00, so the result never equals the right checksum.
std::uint8_t WrongEcho(std::uint8_t checksum) { return static_cast<std::uint8_t>(checksum + 1U); }

// Example: a sum of 0x1C4 keeps its low byte 0xC4 and gives 0x100 - 0xC4 = 0x3C; a low byte of 0
// gives 0.
std::uint8_t TwosComplement(unsigned sum) { return static_cast<std::uint8_t>((0x100U - (sum & 0xFFU)) & 0xFFU); }
// The same sum 0x1C4 gives ~0xC4 = 0x3B.
std::uint8_t OnesComplement(unsigned sum) { return static_cast<std::uint8_t>(~sum & 0xFFU); }

unsigned Sum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return sum;
}

Action Pause(std::chrono::milliseconds time) { return {Action::Kind::Pause, time, {}}; }
Action Write(std::vector<std::uint8_t> bytes) { return {Action::Kind::Write, {}, std::move(bytes)}; }

}  // namespace

SimulatedRadio::SimulatedRadio(RadioConfig config)
    : config_(std::move(config)), flash_(config_.flashSize) {}

// Without a configured maxPackets there is no limit.
bool SimulatedRadio::LimitReached() const {
  return config_.maxPackets.has_value() && packetCount_ >= *config_.maxPackets;
}

// Example: DSP 2101 and model 730 give "VER 2101 730\r", or "VER 2101\r" with shortVersion; DSP 7
// prints as 0007.
std::string SimulatedRadio::VersionReply() const {
  char text[40];
  if (config_.shortVersion) {
    std::snprintf(text, sizeof text, "VER %04d\r", config_.dspVersion);
  } else {
    std::snprintf(text, sizeof text, "VER %04d %d\r", config_.dspVersion, config_.modelCode);
  }
  return text;
}

std::vector<Action> SimulatedRadio::OnSerialBytes(std::span<const std::uint8_t> bytes) {
  std::vector<Action> actions;
  // The bytes may end partway through a packet, and the framer keeps the rest. One call may answer
  // several packets that completed together.
  framer_.Feed(bytes);
  while (auto unit = framer_.Next()) Process(*unit, actions);
  return actions;
}

std::vector<Action> SimulatedRadio::OnSerialIdle() {
  std::vector<Action> actions;
  // Whatever the framer holds is forced out and answered first, then any units it still frames are
  // answered after it.
  if (auto unit = framer_.Flush()) Process(*unit, actions);
  while (auto unit = framer_.Next()) Process(*unit, actions);
  return actions;
}

std::vector<Action> SimulatedRadio::OnDatagram(std::span<const std::uint8_t> datagram) {
  std::vector<Action> actions;
  // This is checked before admission, so a datagram that arrives after a hang-up or the limit is
  // neither counted nor logged.
  if (hungUp_ || LimitReached()) return actions;
  if (!transcript_.AdmitDatagram(datagram, config_.passcode)) return actions;
  FramedUnit unit;
  // The first two bytes are the passcode prefix; the rest is classified the same way as a serial
  // packet.
  unit.bytes.assign(datagram.begin() + 2, datagram.end());
  unit.kind = ClassifyUnit(unit.bytes);
  Process(unit, actions);
  return actions;
}

// A run with first 5 and count 3 covers packets 5, 6 and 7. The test is written as a difference so
// that first + count cannot overflow.
bool SimulatedRadio::BadEchoFor(std::uint64_t index) const {
  for (const FaultPlan::EchoRun& run : config_.faults.badEcho) {
    if (index >= run.first && index - run.first < run.count) return true;
  }
  return false;
}

void SimulatedRadio::Process(const FramedUnit& unit, std::vector<Action>& actions) {
  if (hungUp_ || LimitReached()) return;
  // Every unit counts, fragments and unknown packets included, so the fault packet numbers follow
  // arrival order.
  const std::uint64_t index = ++packetCount_;
  const FaultPlan& faults = config_.faults;

  Answer answer = AnswerPacket(unit.kind, unit.bytes);
  TranscriptEntry entry;
  entry.index = index;
  entry.kind = KindName(unit.kind);
  entry.bytes = unit.bytes;
  if (!answer.note.empty()) entry.notes.push_back(answer.note);

  // The radio is busy for the erase time whether or not its reply gets out.
  if (unit.kind == PacketKind::Erase && config_.eraseTime.count() > 0) {
    actions.push_back(Pause(config_.eraseTime));
  }

  std::vector<std::uint8_t> reply = std::move(answer.reply);
  // The faults apply in a fixed order: silence, bad echo, drop, garbage, then the stray reply, and
  // each step sees what the earlier ones left.
  if (faults.silent) {
    if (!reply.empty()) entry.notes.push_back("silent");
    reply.clear();
  }
  // A bad echo replaces only replies that carry a checksum echo.
  if (!faults.silent && answer.echo.has_value() && BadEchoFor(index)) {
    reply = Echo(WrongEcho(*answer.echo));
    entry.notes.push_back("bad echo");
  }
  if (!reply.empty() && faults.drop.contains(index)) {
    reply.clear();
    entry.notes.push_back("dropped");
  }
  if (!faults.silent && faults.garbage.contains(index)) {
    // Garbage is prepended even to a reply that a drop has emptied, in which case the junk bytes
    // go out alone.
    reply.insert(reply.begin(), kGarbage.begin(), kGarbage.end());
    entry.notes.push_back("garbage");
  }

  // A stray reply that answers another kind of packet, written before the real one.
  std::vector<std::uint8_t> stray;
  if (!faults.silent && faults.otherKind.contains(index)) {
    // Data records and erases get "A\r" and every other kind gets "E\r", each a reply that a
    // different kind of packet would get.
    const bool recordOrErase = unit.kind == PacketKind::Program || unit.kind == PacketKind::Verify ||
                               unit.kind == PacketKind::Testing || unit.kind == PacketKind::SRecord ||
                               unit.kind == PacketKind::Erase;
    stray = TextBytes(recordOrErase ? "A\r" : "E\r");
    entry.notes.push_back("other kind first");
  }

  if (!reply.empty() || !stray.empty()) {
    if (faults.delay.count() > 0) actions.push_back(Pause(faults.delay));
    // The late pause moves the host's output cursor, so the replies to the packets that follow
    // queue behind it too.
    if (const auto late = faults.late.find(index); late != faults.late.end()) {
      actions.push_back(Pause(late->second));
      entry.notes.push_back("late " + std::to_string(late->second.count()) + " ms");
    }
    if (!stray.empty()) actions.push_back(Write(stray));
  }
  if (!reply.empty()) {
    const auto split = faults.split.find(index);
    // The halves split at size / 2, rounded down: the 4-byte ":3C\r" goes out as ":3" and "C\r",
    // with the pause between them. A 1-byte reply is written whole.
    if (split != faults.split.end() && reply.size() >= 2) {
      const auto half = static_cast<std::ptrdiff_t>(reply.size() / 2);
      actions.push_back(Write({reply.begin(), reply.begin() + half}));
      actions.push_back(Pause(split->second));
      actions.push_back(Write({reply.begin() + half, reply.end()}));
      entry.notes.push_back("split " + std::to_string(split->second.count()) + " ms");
    } else {
      actions.push_back(Write(reply));
    }
    // The repeat is written whole right after the first reply, even when that first reply was
    // split.
    if (faults.twice.contains(index)) {
      actions.push_back(Write(reply));
      entry.notes.push_back("twice");
    }
    if (const auto copy = faults.copy.find(index); copy != faults.copy.end()) {
      // The host times a Later action from the point this packet's actions have reached, and does
      // not queue it behind other replies.
      actions.push_back({Action::Kind::Later, copy->second, reply});
      entry.notes.push_back("copy " + std::to_string(copy->second.count()) + " ms later");
    }
    entry.replied = true;
    entry.reply = std::move(reply);
  }

  // The hang-up comes after all reply actions of this packet, and hungUp_ makes every later packet
  // ignored.
  if (faults.hangupAfter == index) {
    actions.push_back({Action::Kind::HangUp, {}, {}});
    entry.notes.push_back("hang-up");
    hungUp_ = true;
  }
  transcript_.Add(std::move(entry));
}

SimulatedRadio::Answer SimulatedRadio::EchoAnswer(std::uint8_t value, std::string note) {
  return {Echo(value), value, std::move(note)};
}

SimulatedRadio::Answer SimulatedRadio::AnswerPacket(PacketKind kind,
                                                    std::span<const std::uint8_t> packet) {
  // Unlock and pass-through packets get no reply and no note, a fragment gets no reply but a note,
  // and anything unknown is answered "Z\r".
  switch (kind) {
    case PacketKind::Query:
      return {TextBytes(VersionReply()), std::nullopt, {}};
    case PacketKind::Acknowledge:
      return {TextBytes("READY\r"), std::nullopt, {}};
    case PacketKind::Program:
    case PacketKind::Verify:
    case PacketKind::Testing:
      return AnswerDataRecord(kind, packet);
    case PacketKind::Segment:
      return AnswerSegment(packet);
    case PacketKind::SRecord:
      return AnswerSRecord(packet);
    case PacketKind::Erase:
      // The flash is erased at once; the erase time only delays the reply, through the pause added
      // in Process.
      flash_.Erase();
      return {TextBytes("E\r"), std::nullopt, "flash erased"};
    case PacketKind::Go:
      return {TextBytes("G\r"), std::nullopt, {}};
    case PacketKind::Unlock:
    case PacketKind::PassThrough:
      return {};
    case PacketKind::Fragment:
      return {{}, std::nullopt, "incomplete packet"};
    case PacketKind::Unknown:
      break;
  }
  return {TextBytes("Z\r"), std::nullopt, "not understood"};
}

// mode, LL, addr hi, addr lo, 00, data, CC, 0x0D. The echo is computed over what
// arrived, so a packet damaged on the way is answered with a wrong echo.
SimulatedRadio::Answer SimulatedRadio::AnswerDataRecord(PacketKind kind,
                                                        std::span<const std::uint8_t> packet) {
  // count is the LL byte. The checksum covers LL, both address bytes, the 00 byte and the data,
  // count + 4 bytes in all, and sits right after the data.
  const std::size_t count = packet[1];
  const auto data = packet.subspan(5, count);
  const std::uint8_t checksum = TwosComplement(Sum(packet.subspan(1, count + 4)));
  // The address is the segment times 16 plus the 16-bit offset: segment 0x1000 with offset 0x0020
  // gives 0x10020.
  const std::uint64_t address = std::uint64_t{segment_} * 16U + ((std::uint64_t{packet[2]} << 8U) | packet[3]);

  // A bad checksum is answered with the checksum computed here, which differs from the sender's,
  // and nothing is written.
  if (checksum != packet[5 + count]) return EchoAnswer(checksum, "checksum differs, ignored");
  if (!flash_.Contains(address, data.size())) return EchoAnswer(WrongEcho(checksum), "outside the flash");
  // Testing records that pass these checks are echoed without touching the flash.
  if (kind == PacketKind::Verify && !flash_.Matches(address, data)) {
    return EchoAnswer(WrongEcho(checksum), "differs from the flash");
  }
  if (kind == PacketKind::Program) flash_.Write(address, data);
  return EchoAnswer(checksum);
}

// 'A', 02, 00, 00, 02, segment hi, segment lo, CC, 0x0D. A damaged one would put
// every later record in the wrong place, so it is refused rather than acknowledged.
SimulatedRadio::Answer SimulatedRadio::AnswerSegment(std::span<const std::uint8_t> packet) {
  const std::size_t count = packet[1];
  if (TwosComplement(Sum(packet.subspan(1, count + 4))) != packet[5 + count]) {
    return {TextBytes("Z\r"), std::nullopt, "checksum differs, ignored"};
  }
  // Read from the two bytes after the 00 byte, and used for every following data record until the
  // next segment packet.
  segment_ = (std::uint32_t{packet[5]} << 8U) | packet[6];
  return {TextBytes("A\r"), std::nullopt, {}};
}

// 'S', NN, address, data, CC, 0x0D: the type digit does not travel, so the
// address width is configured. A record with no data bytes (a termination
// record) is echoed and writes nothing.
SimulatedRadio::Answer SimulatedRadio::AnswerSRecord(std::span<const std::uint8_t> packet) {
  // NN counts the address, data and checksum bytes, so the body is NN - 1 bytes and the checksum
  // sits at packet[NN + 1]. With 4 address bytes, NN = 9 gives 4 address bytes and 4 data bytes,
  // with the checksum at packet[10]. The sum includes NN itself.
  const std::size_t count = packet[1];
  const auto body = packet.subspan(2, count - 1);
  const std::uint8_t checksum = OnesComplement(packet[1] + Sum(body));
  if (checksum != packet[count + 1]) return EchoAnswer(checksum, "checksum differs, ignored");

  const auto width = static_cast<std::size_t>(config_.srecAddressBytes);
  if (body.size() <= width) return EchoAnswer(checksum, "no data");
  std::uint64_t address = 0;
  // Reads a big-endian address of the configured width.
  for (std::size_t i = 0; i < width; ++i) address = (address << 8U) | body[i];
  // Write itself reports whether the range fits the flash, and a record that does not fit gets the
  // wrong echo.
  if (!flash_.Write(address, body.subspan(width))) return EchoAnswer(WrongEcho(checksum), "outside the flash");
  return EchoAnswer(checksum);
}

}  // namespace flash::radio_sim
