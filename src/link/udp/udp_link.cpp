/*
 * Keeps one UDP socket to the radio across runs. OpenEthernetLink creates the socket when it is
 * missing or closed, then connects it to the run's address and port, and skips both steps when
 * UdpLinkState's remembered endpoint matches a socket that is already connected.
 * CloseEthernetAfterRun resets that state and closes the socket, so the next open starts over. A
 * failed creation becomes operator text through SocketCreateErrorText. Both datagram builders put
 * the low 16 bits of the passcode, high byte first, in front of each packet.
 */
#include "link/udp/udp_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flash {

bool OpenEthernetLink(UdpLinkState& state, CRadioSocket& socket, const std::string& ipAddress, int udpPort,
                      Logs& logs, WindowServices& window, std::string* failure) {
  logs.AppendLog("Using Ethernet Interface \r\n");

  // The remembered endpoint only saves work on a socket that is already
  // connected to it; it never stands in for a socket that does not exist.
  if (state.socketCreated && socket.IsConnected() && udpPort == state.lastUdpPort &&
      ipAddress == state.lastUdpAddress) {
    return true;
  }
  // The endpoint is recorded before creation is tried, so a failed creation still leaves it set;
  // the shortcut above cannot fire then, because socketCreated stays false.
  state.lastUdpPort = udpPort;
  state.lastUdpAddress = ipAddress;

  if (!state.socketCreated || !socket.IsOpen()) {
    // The socket is created on the same port number it then connects to.
    state.socketCreated = socket.Create(udpPort);
    if (!state.socketCreated) {
      const std::string text = SocketCreateErrorText(socket.LastError(), udpPort);
      if (failure != nullptr) *failure = text;
      window.MessageBox(text);
      return false;
    }
  }
  // A failure is not shown: the run goes on as if the radio were silent and
  // ends through the reply time-outs.
  socket.Connect(ipAddress, udpPort);
  return true;
}

void CloseEthernetAfterRun(UdpLinkState& state, CRadioSocket& socket) {
  // With socketCreated false, these values make the next OpenEthernetLink create and connect
  // again, whatever endpoint it is given.
  state.lastUdpPort = 1;
  state.lastUdpAddress.assign(1, ' ');
  state.socketCreated = false;
  socket.Close();
}

std::string SocketCreateErrorText(int error, int udpPort) {
  const char* const reason = std::strerror(error);
  char advice[256];
  switch (error) {
    case EADDRINUSE:
      std::snprintf(advice, sizeof advice, "The local UDP port %d is already in use by another program (%s).",
                    udpPort, reason);
      break;
    case EACCES:
      std::snprintf(advice, sizeof advice,
                    "The local UDP port %d may only be used with administrator rights; choose a port above "
                    "1023 (%s).",
                    udpPort, reason);
      break;
    case EINVAL:
      std::snprintf(advice, sizeof advice,
                    "The UDP port %d is outside the range of port numbers, 1 to 65535 (%s).", udpPort,
                    reason);
      break;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      std::snprintf(advice, sizeof advice, "The system cannot open another network socket now (%s).", reason);
      break;
    default:
      std::snprintf(advice, sizeof advice, "The network socket for UDP port %d could not be opened (%s).",
                    udpPort, reason);
      break;
  }
  char text[320];
  std::snprintf(text, sizeof text, "Socket Create returned error code %d\n\n%s", error, advice);
  return text;
}

std::size_t BuildDatagramInto(int passcode, const std::uint8_t* packet, std::size_t length, std::uint8_t* out) {
  // Only the low 16 bits are kept, high byte first: 300 is 0x012C and gives 01 2C, and -2 is
  // 0xFFFE and gives FF FE.
  const auto low16 = static_cast<std::uint32_t>(passcode) & 0xFFFFu;
  out[0] = static_cast<std::uint8_t>(low16 >> 8);
  out[1] = static_cast<std::uint8_t>(low16 & 0xFFu);
  if (length != 0) std::memcpy(out + 2, packet, length);
  return length + 2;
}

std::vector<std::uint8_t> BuildDatagram(int passcode, const std::uint8_t* packet, std::size_t length) {
  std::uint8_t header[2];
  // Building the header through BuildDatagramInto keeps one layout for both builders; a zero
  // length skips the copy, so the null packet is never read.
  BuildDatagramInto(passcode, nullptr, 0, header);
  std::vector<std::uint8_t> datagram;
  datagram.reserve(2 + length);
  datagram.assign(header, header + 2);
  if (length != 0) datagram.insert(datagram.end(), packet, packet + length);
  return datagram;
}

}  // namespace flash
