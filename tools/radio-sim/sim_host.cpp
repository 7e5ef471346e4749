/*
 * Drives a RadioSide over one transport with the steady clock. Each Step first does whatever work
 * is due: it feeds arrived bytes to the radio side, cuts a stale partial packet, writes due
 * replies and delayed copies, and checks idle time. It then sleeps in ppoll until the line or the
 * stop descriptor is ready, or until the next deadline from NextDeadline. Incoming serial bytes
 * wait in inbound_ and replies wait in outbound_, each stamped with a start time taken from
 * inCursor_ or outCursor_, so a paced line passes them one line time after another. later_ holds
 * delayed copies, each due at its own time.
 */
#include "radio-sim/sim_host.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>

namespace flash::radio_sim {

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// Closing the line throws away what the updater has not read yet, so a hang-up
// waits for the last reply to be read: at least kHangUpSettle (the kernel moves
// written bytes to the port's side a little later), at most kHangUpGrace,
// looking every kHangUpPoll.
constexpr std::chrono::milliseconds kHangUpSettle{200};
constexpr std::chrono::milliseconds kHangUpGrace{1000};
constexpr std::chrono::milliseconds kHangUpPoll{2};

// Forwards every call to a SimulatedRadio so the host serves it through the same interface as any
// other radio side. It holds a reference, so the radio must outlive the host.
class SimulatedRadioSide final : public RadioSide {
 public:
  explicit SimulatedRadioSide(SimulatedRadio& radio) : radio_(radio) {}
  std::vector<Action> OnSerialBytes(std::span<const std::uint8_t> bytes) override {
    return radio_.OnSerialBytes(bytes);
  }
  std::vector<Action> OnSerialIdle() override { return radio_.OnSerialIdle(); }
  bool HasPartialPacket() const override { return radio_.HasPartialPacket(); }
  std::vector<Action> OnDatagram(std::span<const std::uint8_t> datagram) override {
    return radio_.OnDatagram(datagram);
  }
  bool LimitReached() const override { return radio_.LimitReached(); }

 private:
  SimulatedRadio& radio_;
};

}  // namespace

SimHost::SimHost(SimulatedRadio& radio, HostConfig config)
    : SimHost(std::make_unique<SimulatedRadioSide>(radio), nullptr, config) {}

SimHost::SimHost(RadioSide& side, HostConfig config) : SimHost(nullptr, &side, config) {}

// adapter_ is declared before radio_, so it is already set when radio_ binds to *adapter_. The two
// public constructors pass exactly one of adapter and side as non-null.
SimHost::SimHost(std::unique_ptr<RadioSide> adapter, RadioSide* side, HostConfig config)
    : adapter_(std::move(adapter)), radio_(side != nullptr ? *side : *adapter_), config_(config) {
  // All cursors start at construction time, so idle and resync times count from it, and the first
  // chunk and the first reply start no earlier.
  const auto now = Clock::now();
  inCursor_ = outCursor_ = lastDelivery_ = lastActivity_ = now;
}

// Only the pointer is stored, so the transport must outlive the host. When both transports are
// set, Step polls the pseudo-terminal's descriptor.
void SimHost::ServeSerial(PtyTransport& pty) { pty_ = &pty; }
void SimHost::ServeUdp(UdpTransport& udp) { udp_ = &udp; }

// Computes bytes × 10 bits × 1e9 / baud nanoseconds: at 9600 baud one byte takes 1'041'666 ns,
// about 1.04 ms.
SimHost::Clock::duration SimHost::LineTime(std::size_t bytes) const {
  if (config_.baud == 0 || pty_ == nullptr) return Clock::duration::zero();
  const auto ns = static_cast<std::int64_t>(bytes) * kBitsPerByte * kNanosecondsPerSecond / config_.baud;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

// Counts the whole bytes whose 10 bit times have passed since start: at 9600 baud, 2.5 ms gives
// 2.5e6 × 9600 / 1e10 = 2.4, so 2 bytes. The elapsed time is first capped to a little over the
// time of total + 1 bytes. This keeps the product with baud from overflowing when start lies far
// in the past, and the capped value still yields at least total.
std::size_t SimHost::BytesDue(Clock::time_point start, std::size_t total, Clock::time_point now) const {
  if (now < start) return 0;
  if (config_.baud == 0 || pty_ == nullptr) return total;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  const std::int64_t cap = (static_cast<std::int64_t>(total) + 1) * kBitsPerByte * kNanosecondsPerSecond;
  const std::int64_t due = std::min(elapsed, cap / config_.baud + 1) * config_.baud / (kBitsPerByte * kNanosecondsPerSecond);
  return std::min(total, static_cast<std::size_t>(due));
}

// Waiting for outbound_ to empty lets the last replies out after the packet limit is reached;
// copies in later_ are not waited for.
bool SimHost::Finished() const {
  return stopRequested_ || idleExpired_ || (radio_.LimitReached() && outbound_.empty());
}

// With no limit of its own, each Step sleeps only until the next internal deadline or a ready
// descriptor.
void SimHost::Run() {
  while (!Finished()) Step(Clock::time_point::max());
}

// done is checked before every Step and once more on the way out, so a condition that turns true
// in the last Step still counts. The time limit also caps each sleep.
bool SimHost::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Finished() || Clock::now() >= end) return done();
    Step(end);
  }
  return true;
}

void SimHost::Step(Clock::time_point limit) {
  auto now = Clock::now();
  // Each step below sets progress_ when it moves data; it then decides whether the poll may sleep.
  progress_ = false;
  // Order matters here. Inbound bytes go first so that their replies are enqueued and can be
  // drained in the same Step. The idle check runs last, after every write of this Step has
  // refreshed lastActivity_.
  DeliverInbound(now);
  Resync(now);
  DrainOutbound(now);
  WriteLater(now);
  CheckIdle(now);
  if (Finished()) return;

  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  // There is one line descriptor: the pseudo-terminal if served, otherwise the UDP socket. A value
  // of -1 leaves only the stop descriptor to poll.
  const int lineFd = pty_ != nullptr ? pty_->Descriptor() : (udp_ != nullptr ? udp_->Descriptor() : -1);
  if (lineFd >= 0) {
    // POLLOUT is asked for only while a write has come back short, so a writable line does not
    // wake the loop over and over.
    const short writeEvent = writeBlocked_ ? POLLOUT : 0;
    fds[count++] = {lineFd, static_cast<short>(POLLIN | writeEvent), 0};
  }
  if (stopFd_ >= 0) fds[count++] = {stopFd_, POLLIN, 0};

  // After work done, only look at what is ready, so callers see its effect at once.
  const auto deadline = progress_ ? now : std::min(limit, NextDeadline(now));
  timespec timeout{};
  timespec* wait = nullptr;
  // With no deadline at all, wait stays null and ppoll blocks until a descriptor is ready.
  if (deadline != Clock::time_point::max()) {
    auto left = std::max(Clock::duration::zero(), deadline - now);
    if (config_.baud != 0 && pty_ != nullptr) {
      // A paced line wakes a little early and polls up to the deadline, so a
      // late wake-up does not delay the byte.
      constexpr auto kEarly = std::chrono::microseconds(100);
      left = left > kEarly ? left - kEarly : Clock::duration::zero();
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timeout.tv_sec = static_cast<time_t>(ns / kNanosecondsPerSecond);
    timeout.tv_nsec = static_cast<long>(ns % kNanosecondsPerSecond);
    wait = &timeout;
  }
  // Nothing is read on a time-out or a signal; the next Step handles whatever has become due.
  if (ppoll(fds.data(), count, wait, nullptr) <= 0) return;  // time-out, or EINTR

  now = Clock::now();
  for (nfds_t i = 0; i < count; ++i) {
    // A stop request only sets a flag, and Finished sees it at the next check.
    if (fds[i].fd == stopFd_ && (fds[i].revents & POLLIN) != 0) stopRequested_ = true;
    if (fds[i].fd == lineFd) {
      if ((fds[i].revents & POLLOUT) != 0) writeBlocked_ = false;
      if ((fds[i].revents & POLLIN) != 0) ReadTransport(now);
    }
  }
}

// A pseudo-terminal read becomes an InChunk that starts when the previous chunk's line time ends,
// or now if the line was idle. Example: at 9600 baud 96 bytes take 100 ms, so a chunk read 10 ms
// later starts 90 ms from now. The bytes reach the radio side later, in DeliverInbound.
void SimHost::ReadTransport(Clock::time_point now) {
  if (pty_ != nullptr) {
    std::array<std::uint8_t, 4096> buffer{};
    const std::size_t n = pty_->Read(buffer);
    if (n == 0) return;
    lastActivity_ = now;
    InChunk chunk;
    chunk.start = std::max(inCursor_, now);
    chunk.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    inCursor_ = chunk.start + LineTime(n);
    inbound_.push_back(std::move(chunk));
    return;
  }
  if (udp_ != nullptr) {
    // One datagram a wake-up, answered at once: the next wakes the poll again.
    if (auto datagram = udp_->Receive()) {
      lastActivity_ = now;
      progress_ = true;
      Enqueue(radio_.OnDatagram(datagram->bytes), now, datagram->from);
      DrainOutbound(now);
    }
  }
}

// Hands the radio side only those bytes of the front chunk that are through the line. It stops at
// a partly delivered chunk, so later chunks never overtake it.
void SimHost::DeliverInbound(Clock::time_point now) {
  while (!inbound_.empty()) {
    InChunk& chunk = inbound_.front();
    const std::size_t due = BytesDue(chunk.start, chunk.bytes.size(), now);
    if (due > chunk.delivered) {
      const auto bytes = std::span<const std::uint8_t>(chunk.bytes).subspan(chunk.delivered, due - chunk.delivered);
      chunk.delivered = due;
      lastDelivery_ = now;
      progress_ = true;
      // The bytes reached the radio when their line time ended, not when this
      // (possibly late) wake-up noticed: the reply's line time counts from then.
      const auto arrived = std::min(now, chunk.start + LineTime(due));
      Enqueue(radio_.OnSerialBytes(bytes), arrived, {});
    }
    if (chunk.delivered < chunk.bytes.size()) return;
    inbound_.pop_front();
  }
}

// This fires only on the serial line, and only when every received byte has been delivered, a
// partial packet is held and resyncTime has passed since the last delivery. Resetting
// lastDelivery_ keeps it from firing again at once.
void SimHost::Resync(Clock::time_point now) {
  if (pty_ == nullptr || !inbound_.empty() || !radio_.HasPartialPacket()) return;
  if (now - lastDelivery_ < config_.resyncTime) return;
  lastDelivery_ = now;
  progress_ = true;
  Enqueue(radio_.OnSerialIdle(), now, {});
}

// Lays the actions out on outCursor_, which never starts before now. A Pause only moves the
// cursor, so every later write from this call or a later one waits behind it. Write and HangUp
// start at the cursor and move it on by their line time. A Later item is timed from the cursor
// plus its pause but leaves the cursor where it is. Example at 9600 baud: a 50 ms Pause and then a
// 4-byte Write start the write at now + 50 ms, and the next item starts about 4.2 ms after that.
void SimHost::Enqueue(const std::vector<Action>& actions, Clock::time_point now, const sockaddr_in& to) {
  outCursor_ = std::max(outCursor_, now);
  for (const Action& action : actions) {
    switch (action.kind) {
      case Action::Kind::Pause:
        outCursor_ += action.pause;
        break;
      case Action::Kind::Later: {
        OutItem item;
        item.start = outCursor_ + action.pause;
        item.bytes = action.bytes;
        item.to = to;
        later_.push_back(std::move(item));
        break;
      }
      case Action::Kind::Write:
      case Action::Kind::HangUp: {
        OutItem item;
        item.kind = action.kind;
        item.start = outCursor_;
        item.bytes = action.bytes;
        item.to = to;
        outCursor_ += LineTime(item.bytes.size());
        outbound_.push_back(std::move(item));
        break;
      }
    }
  }
}

// Items leave strictly in order: a front item whose start still lies ahead holds back all the
// rest.
void SimHost::DrainOutbound(Clock::time_point now) {
  while (!outbound_.empty() && !writeBlocked_) {
    OutItem& item = outbound_.front();
    if (item.start > now) return;
    if (item.kind == Action::Kind::HangUp) {
      // On the serial line, a due hang-up waits at least kHangUpSettle, and then until the updater
      // has read everything. While unread bytes remain, it hangs up 1000 ms after its start at the
      // latest.
      if (pty_ != nullptr && now < item.start + kHangUpGrace &&
          (now < item.start + kHangUpSettle || pty_->Unread() > 0)) {
        return;
      }
      HangUpLine();
      return;
    }
    if (pty_ != nullptr) {
      // Writes only as many bytes as the pace allows; an unpaced line gets the rest of the item at
      // once.
      const std::size_t due = BytesDue(item.start, item.bytes.size(), now);
      if (due > item.sent) {
        const std::size_t wanted = due - item.sent;
        const std::size_t written = pty_->Write(std::span<const std::uint8_t>(item.bytes).subspan(item.sent, wanted));
        item.sent += written;
        lastActivity_ = now;
        progress_ = true;
        if (written < wanted) {
          // After a short write the host waits for POLLOUT if the line is still open. If no
          // descriptor is left, the queued replies are dropped.
          writeBlocked_ = pty_->Descriptor() >= 0;
          if (!writeBlocked_) outbound_.clear();
          return;
        }
      }
      if (item.sent < item.bytes.size()) return;
    } else if (udp_ != nullptr) {
      udp_->SendTo(item.bytes, item.to);
      lastActivity_ = now;
      progress_ = true;
    }
    outbound_.pop_front();
  }
}

void SimHost::WriteLater(Clock::time_point now) {
  // A copy goes out whole when it is due, between two replies, never inside one.
  const bool midReply = !outbound_.empty() && outbound_.front().sent > 0;
  if (midReply || writeBlocked_) return;
  // Each due copy goes out whole in one unpaced write, in the order of later_. Copies not yet due
  // stay in later_.
  for (auto item = later_.begin(); item != later_.end();) {
    if (item->start > now) {
      ++item;
      continue;
    }
    if (pty_ != nullptr) pty_->Write(item->bytes);
    if (udp_ != nullptr) udp_->SendTo(item->bytes, item->to);
    lastActivity_ = now;
    progress_ = true;
    item = later_.erase(item);
  }
}

// Closes the transport and forgets all pending input and output, so nothing is written after the
// hang-up; hungUp_ stays set afterwards.
void SimHost::HangUpLine() {
  if (pty_ != nullptr) pty_->HangUp();
  if (udp_ != nullptr) udp_->Close();
  inbound_.clear();
  outbound_.clear();
  later_.clear();
  writeBlocked_ = false;
  hungUp_ = true;
  progress_ = true;
}

// Idle time counts only while Quiet holds, so pending replies or paced input keep the host running
// however long they take.
void SimHost::CheckIdle(Clock::time_point now) {
  if (!config_.exitAfterIdle || !Quiet()) return;
  if (now - lastActivity_ >= *config_.exitAfterIdle) idleExpired_ = true;
}

// Returns the earliest moment any queued work becomes due. Candidates are the next inbound or
// outbound byte, a hang-up's start (then every kHangUpPoll while it waits for the reader), each
// copy's time, the resync moment and the idle exit. Without a baud rate, byte deadlines equal the
// item's start, which has already passed, so the result is now. The result is never before now,
// and it stays Clock::time_point::max() when nothing is pending.
SimHost::Clock::time_point SimHost::NextDeadline(Clock::time_point now) const {
  auto next = Clock::time_point::max();
  if (!inbound_.empty()) {
    const InChunk& chunk = inbound_.front();
    next = std::min(next, chunk.start + LineTime(chunk.delivered + 1));
  }
  if (!outbound_.empty() && !writeBlocked_) {
    const OutItem& item = outbound_.front();
    if (item.kind == Action::Kind::Write) {
      next = std::min(next, item.start + LineTime(item.sent + 1));
    } else {
      next = std::min(next, item.start <= now ? now + kHangUpPoll : item.start);
    }
  }
  for (const OutItem& item : later_) next = std::min(next, item.start);
  if (pty_ != nullptr && inbound_.empty() && radio_.HasPartialPacket()) {
    next = std::min(next, lastDelivery_ + config_.resyncTime);
  }
  if (config_.exitAfterIdle && Quiet()) next = std::min(next, lastActivity_ + *config_.exitAfterIdle);
  return std::max(next, now);
}

}  // namespace flash::radio_sim
