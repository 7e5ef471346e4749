/*
 * Records each packet the engine transmits and passes it to the simulated radio as a datagram with
 * two zero bytes in front. The radio's returned actions become tasks on the test host's clock:
 * pauses move the time forward, writes call ParseRadioReply after stopping the version timer, and
 * a hang-up reports a lost link. Attach must be called before any write comes due, since engine_
 * starts null.
 */
#include "virtual_radio.h"

#include <algorithm>
#include <string>

namespace flash::testing {

void VirtualRadio::Transmit(const std::uint8_t* data, std::size_t length) {
  sent_.emplace_back(data, data + length);
  std::vector<std::uint8_t> datagram{0, 0};  // passcode 0
  datagram.insert(datagram.end(), data, data + length);
  const auto actions = radio_.OnDatagram(datagram);

  // The radio answers in order: this packet's actions start when the last one's ended.
  std::int64_t at = std::max(host_.NowMs(), busyUntilMs_);
  for (const radio_sim::Action& action : actions) {
    switch (action.kind) {
      case radio_sim::Action::Kind::Pause:
        at += action.pause.count();
        break;
      case radio_sim::Action::Kind::Write:
        // Write replies are cut to 255 bytes because ParseRadioReply takes an 8-bit length.
        host_.Schedule(at + kLatencyMs - host_.NowMs(), [this, reply = action.bytes] {
          engine_->StopVersionTimer();
          engine_->ParseRadioReply(reply.data(), static_cast<std::uint8_t>(std::min<std::size_t>(reply.size(), 255)));
        });
        break;
      case radio_sim::Action::Kind::Later:
        host_.Schedule(at + action.pause.count() + kLatencyMs - host_.NowMs(), [this, reply = action.bytes] {
          engine_->StopVersionTimer();
          engine_->ParseRadioReply(reply.data(), static_cast<std::uint8_t>(std::min<std::size_t>(reply.size(), 255)));
        });
        break;
      case radio_sim::Action::Kind::HangUp:
        host_.Schedule(at + kLatencyMs - host_.NowMs(), [this] { engine_->OnLinkLost("The radio hung up."); });
        break;
    }
  }
  // Example: if the last packet's actions ended at 300 ms and this packet arrives at 100 ms with a
  // 50 ms pause, its write lands at 351 ms.
  busyUntilMs_ = at;
}

}  // namespace flash::testing
