/*
 * Joins the serial port and the UDP socket behind one RadioLink for the engine. RadioLinks owns
 * both through a Parts bundle, opens the chosen link for a run, and sends each packet down every
 * link whose settings flag is set. Serial notifications reach OnSerialEvent through
 * SerialEventWindow, and datagrams reach the receive handler installed in the constructor. Both
 * paths call the data-arrived handler first and then the reply handler; an empty handler is
 * skipped.
 */
#include "link/framing/radio_links.h"

#include <array>
#include <cerrno>

#include "link/serial/open_serial_link.h"
#include "link/serial/serial_wnd.h"
#include "link/serial/window_message.h"
#include "link/udp/radio_socket.h"
#include "link/udp/udp_link.h"

namespace flash {

// The serial driver posts its notifications to this window.
class SerialEventWindow final : public MessageWindow {
 public:
  explicit SerialEventWindow(RadioLinks& links) : links_(links) {}
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    // Other messages posted to this window are dropped; only the driver's own message number
    // carries serial events.
    if (message == DefaultComMessage()) links_.OnSerialEvent(wParam, lParam);
  }

 private:
  RadioLinks& links_;
};

struct RadioLinks::Parts {
  // serialWindow keeps a reference back to the owning RadioLinks, and Parts is owned by it, so the
  // two live and die together.
  Parts(RadioLinks& links, EventLoop& loop, WindowServices& window) : serialWindow(links), socket(loop, window) {}
  CRadioPort port;
  SerialEventWindow serialWindow;
  CRadioSocket socket;
  UdpLinkState udpState;
  ReplyHandler onReply;
  DataArrivedHandler onDataArrived;
  std::function<void(const std::string&)> onLinkLost;
};

RadioLinks::RadioLinks(const CommSettings& settings, EventLoop& loop, Logs& logs, WindowServices& window)
    : settings_(settings), loop_(loop), logs_(logs), window_(window),
      parts_(std::make_unique<Parts>(*this, loop, window)) {
  // The lambda reads parts_ at call time, so the handlers in use are those set later by
  // SetReplyHandlers.
  parts_->socket.SetReceiveHandler([this](const std::uint8_t* data, std::uint8_t count) {
    // A datagram from the radio counts as an answer, as serial data does.
    if (parts_->onDataArrived) parts_->onDataArrived();
    if (parts_->onReply) parts_->onReply(data, count);
  });
}

RadioLinks::~RadioLinks() {
  // The watcher posts through the loop: stop it while both still exist.
  parts_->port.ClosePort();
  parts_->socket.Close();
}

void RadioLinks::SetLinkLostHandler(std::function<void(const std::string&)> onLinkLost) {
  parts_->onLinkLost = std::move(onLinkLost);
}

void RadioLinks::SetReplyHandlers(ReplyHandler onReply, DataArrivedHandler onDataArrived) {
  parts_->onReply = std::move(onReply);
  parts_->onDataArrived = std::move(onDataArrived);
}

bool RadioLinks::OpenForRun() {
  openFailure_.clear();
  // Serial comes first: when both flags are set, only the serial port is opened here.
  if (settings_.SerialActive != 0) {
    if (!OpenSerialLink(parts_->port, settings_.ComPort, loop_, parts_->serialWindow, logs_, window_,
                        &openFailure_)) {
      return false;
    }
  } else if (settings_.EthernetActive != 0) {
    // Its result is not checked; whether the Ethernet run can go ahead is judged from
    // udpState.socketCreated below.
    OpenEthernetLink(parts_->udpState, parts_->socket, settings_.IpAddress, settings_.UdpPort, logs_, window_,
                     &openFailure_);
  }
  // Whichever link was opened, an Ethernet run needs its socket.
  return settings_.EthernetActive == 0 || parts_->udpState.socketCreated;
}

void RadioLinks::Transmit(const std::uint8_t* data, std::size_t length) {
  if (settings_.SerialActive != 0) {
    // The write has no caller time-out. Its result is looked at only for the codes of a vanished
    // device.
    const auto result = parts_->port.WriteBytes(data, static_cast<std::uint32_t>(length), nullptr, nullptr, INFINITE);
    // A device that has gone away answers every write so; no repeat can reach the radio.
    const bool deviceGone = result == EIO || result == ENXIO || result == ENODEV;
    if (deviceGone && parts_->onLinkLost) {
      parts_->onLinkLost("The serial port " + settings_.ComPort + " has gone away (hung up or unplugged).");
    }
  }
  if (settings_.EthernetActive != 0) {
    // Packets are lines of a file (at most 254 characters): the datagram fits on the stack.
    std::array<std::uint8_t, 512> datagram;
    // The datagram puts two bytes ahead of the packet, so a packet of up to 510 bytes is built in
    // the stack array; a longer one goes through BuildDatagram's own buffer.
    if (length + 2 <= datagram.size()) {
      parts_->socket.Send(datagram.data(), BuildDatagramInto(settings_.Passcode, data, length, datagram.data()));
    } else {
      const auto large = BuildDatagram(settings_.Passcode, data, length);
      parts_->socket.Send(large.data(), large.size());
    }
  }
}

void RadioLinks::PurgeSerial() { parts_->port.PurgeBuffers(); }

// Only the UDP side is closed after a run; the serial port stays open until the destructor.
void RadioLinks::CloseForRun() { CloseEthernetAfterRun(parts_->udpState, parts_->socket); }

// Ethernet is checked first here, while OpenForRun prefers serial. The leading space lets the hint
// follow another sentence.
std::string RadioLinks::SilenceHint() const {
  if (settings_.EthernetActive != 0) {
    return " The radio did not answer over UDP at " + settings_.IpAddress + ", port " +
           std::to_string(settings_.UdpPort) + ", passcode " + std::to_string(settings_.Passcode) +
           ". Likely causes: a wrong IP address, UDP port or passcode in the settings; the radio switched off, "
           "or on another network.";
  }
  return " The radio did not answer on the serial port " + settings_.ComPort +
         ". Likely causes: the wrong port in the settings, a cable not connected, or the radio switched off or not "
         "ready for an update.";
}

int RadioLinks::OnSerialEvent(std::uintptr_t wParam, std::intptr_t /*lParam*/) {
  // Only the event-character bit starts a read. For example, wParam 0x00080002 is read, while
  // 0x00080080 (an error bit only) returns at once.
  if ((wParam & 0xFFFF & EV_RXFLAG) == 0) return 0;  // line errors alone change nothing
  if (parts_->onDataArrived) parts_->onDataArrived();
  std::array<std::uint8_t, 128> bytes{};
  std::uint32_t count = 0;
  // When a read fails and also claims more than 128 bytes, the count becomes 0. Any count up to
  // 128 is kept even if the read reports an error.
  if (parts_->port.ReadBytes(bytes.data(), bytes.size(), &count, nullptr, INFINITE) != 0 && count > bytes.size()) {
    count = 0;
  }
  // Whatever the single read left behind is discarded, so bytes past the first 128 are never
  // handed on.
  parts_->port.PurgeBuffers();
  logs_.TraceNoteBytes("Serial Receive ", bytes.data(), count);
  // count is at most 128 here, so the narrowing cast keeps its value.
  if (parts_->onReply) parts_->onReply(bytes.data(), static_cast<std::uint8_t>(count));
  return 0;
}

CRadioPort& RadioLinks::SerialPort() { return parts_->port; }
CRadioSocket& RadioLinks::Socket() { return parts_->socket; }
const UdpLinkState& RadioLinks::UdpState() const { return parts_->udpState; }

}  // namespace flash
