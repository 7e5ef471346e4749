#pragma once
// The radio's side of the link as a host drives it: bytes and datagrams go in,
// reply actions (write, pause, hang up) come out. The simulated radio and the
// replay of a recorded run both stand behind it.

#include <cstdint>
#include <span>
#include <vector>

#include "radio-sim/simulated_radio.h"

namespace flash::radio_sim {

class RadioSide {
 public:
  virtual ~RadioSide() = default;

  // Serial line: bytes as they arrive, in any pieces.
  virtual std::vector<Action> OnSerialBytes(std::span<const std::uint8_t> bytes) = 0;
  // Serial line: quiet for a while with a packet still incomplete.
  virtual std::vector<Action> OnSerialIdle() = 0;
  virtual bool HasPartialPacket() const = 0;
  // UDP: one datagram, passcode prefix included.
  virtual std::vector<Action> OnDatagram(std::span<const std::uint8_t> datagram) = 0;
  // No further packet is taken: the host ends once the replies are out.
  virtual bool LimitReached() const = 0;
};

}  // namespace flash::radio_sim
