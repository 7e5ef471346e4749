#pragma once
// The simulated radio on the test host's manual clock. Every packet reaches the
// radio at once, as a datagram; its reply actions (pauses, writes) play out in
// virtual time one packet after another, as a radio that answers in the order
// it received. Each write reaches the engine as one chunk.

#include <cstdint>
#include <vector>

#include "engine/flash_engine.h"
#include "engine/radio_link.h"
#include "radio-sim/simulated_radio.h"
#include "test_host.h"

namespace flash::testing {

class VirtualRadio final : public RadioLink {
 public:
  VirtualRadio(TestHost& host, radio_sim::RadioConfig config) : host_(host), radio_(std::move(config)) {}
  void Attach(FlashEngine& engine) { engine_ = &engine; }

  radio_sim::SimulatedRadio& Radio() { return radio_; }
  // Every unit the engine handed over, in order.
  const std::vector<std::vector<std::uint8_t>>& Sent() const { return sent_; }

  bool OpenForRun() override { return true; }
  void Transmit(const std::uint8_t* data, std::size_t length) override;
  void PurgeSerial() override {}
  void CloseForRun() override {}

  // Time a reply takes on the wire.
  static constexpr std::int64_t kLatencyMs = 1;

 private:
  TestHost& host_;
  radio_sim::SimulatedRadio radio_;
  FlashEngine* engine_ = nullptr;
  std::int64_t busyUntilMs_ = 0;
  std::vector<std::vector<std::uint8_t>> sent_;
};

}  // namespace flash::testing
