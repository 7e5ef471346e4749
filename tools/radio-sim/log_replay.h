#pragma once
// The radio's side of a recorded run, played back from its communication log:
// each packet the updater sends is compared with the packet the log recorded
// at that point; when they agree, the chunks the recorded radio answered with
// go out, each at its recorded delay after the packet came. Silences, repeats,
// wrong echoes, junk and split or doubled answers come back as they were.
//
// Where the updater sends something else, or more than the log holds, the
// replay has parted from the log: it says where (the packet's number, what was
// expected, what came) and answers nothing from then on. On the serial line
// the packets are compared byte by byte as they arrive; the packet that parts
// is cut by the packet grammar, so the report shows it whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "radio-sim/comms_log.h"
#include "radio-sim/packet_framer.h"
#include "radio-sim/radio_side.h"
#include "radio-sim/transcript.h"

namespace flash::radio_sim {

struct Parting {
  std::uint64_t packet = 0;            // the packet's number, counted from 1
  std::size_t logLine = 0;             // the expected packet's line in the log; 0 past its end
  std::vector<std::uint8_t> expected;  // empty past the log's end
  std::vector<std::uint8_t> came;
};

// The parting in a few lines, for the person comparing the runs.
std::string DescribeParting(const Parting& parting, std::size_t packetsRecorded);

class LogReplay final : public RadioSide {
 public:
  // passcode: the prefix every datagram must carry, as for the simulated radio.
  LogReplay(RecordedRun run, std::uint16_t passcode);

  std::vector<Action> OnSerialBytes(std::span<const std::uint8_t> bytes) override;
  std::vector<Action> OnSerialIdle() override;
  bool HasPartialPacket() const override { return matched_ > 0 || framer_.HasPartial(); }
  std::vector<Action> OnDatagram(std::span<const std::uint8_t> datagram) override;
  bool LimitReached() const override { return false; }

  // Told once, the moment the replay parts from the log.
  void OnParting(std::function<void(const Parting&)> listener) { listener_ = std::move(listener); }

  const std::optional<Parting>& Parted() const { return parting_; }
  // Packets that came as the log recorded them.
  std::size_t PacketsMatched() const { return next_; }
  std::size_t PacketsRecorded() const { return run_.packets.size(); }
  const Transcript& GetTranscript() const { return transcript_; }

 private:
  void Matched(std::vector<Action>& actions);
  // whole: came is the packet as it came (a datagram); otherwise serial bytes
  // that the packet grammar cuts first.
  void Part(std::vector<std::uint8_t> came, bool whole);
  // Cuts what came after the parting into packets and records them.
  void TakeUnitsAfterParting(bool flush);
  void Unanswered(const std::vector<std::uint8_t>& bytes, std::string note);

  RecordedRun run_;
  std::uint16_t passcode_;
  std::size_t next_ = 0;     // the packet the log expects next
  std::size_t matched_ = 0;  // serial: the bytes of it that came so far
  bool parted_ = false;
  std::optional<Parting> parting_;
  PacketFramer framer_;  // serial bytes from the parting on
  Transcript transcript_;
  std::uint64_t received_ = 0;
  std::function<void(const Parting&)> listener_;
};

}  // namespace flash::radio_sim
