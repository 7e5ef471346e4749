/*
 * Wraps a POSIX tty as a serial device with event masks, read and write time-outs and error flags.
 * Open puts the line in raw mode with error marking, locks it and raises DTR and RTS; the
 * destructor restores the saved termios, serial flags and locks. Received bytes reach the bounded
 * in-process queue only through DrainLocked, which decodes the input marks, derives EV_ and CE_
 * bits, filters them through mask_ into history_ and completes a pending event wait. Read, WaitAny
 * and StartWaitEvent drain under mutex_ before blocking in poll, and a reader parked in poll is
 * woken through rxSignal_. Once hangUpError_ is set, draining stops and later reads, writes and
 * waits report it.
 */
#include "link/os/serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

namespace flash {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// SetQueueSizes refuses either size above 1 << 20 = 1,048,576 bytes with EINVAL.
constexpr std::uint32_t kMaxQueueSize = 1u << 20;
// Driver time-outs beyond this (about 31 years) are treated as this.
constexpr std::uint64_t kMaxDriverTimeoutMs = 1'000'000'000'000ull;

// Pairs a numeric baud rate with its termios speed constant; kSpeeds below is the only set of
// rates SetLineSettings accepts, and GetLineSettings reports 0 for any other.
struct SpeedCode {
  std::uint32_t baud;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Linear search by rate: 57600 gives B57600, while 57601 gives nullopt and makes SetLineSettings
// fail with EINVAL.
std::optional<speed_t> SpeedFor(std::uint32_t baud) {
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return std::nullopt;
}

// The reverse search; 0 stands for a speed outside the table, which Open replaces with 9600.
std::uint32_t BaudFor(speed_t code) {
  for (const auto& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

void ClearBits(tcflag_t& flags, tcflag_t bits) { flags &= ~bits; }
void SetBits(tcflag_t& flags, tcflag_t bits, bool on) {
  if (on) {
    flags |= bits;
  } else {
    flags &= ~bits;
  }
}

// Raw mode, 8N1, no flow control, modem lines ignored; errored bytes and breaks
// are marked in the input (PARMRK) so that the driver can see them.
void MakeRaw(termios& t) {
  // IGNPAR is cleared and PARMRK set below, so bytes with parity or framing errors and breaks stay
  // in the input as marked sequences; a real 0xFF then arrives doubled because ISTRIP is cleared
  // too.
  ClearBits(t.c_iflag, IGNBRK | BRKINT | IGNPAR | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                           IXANY | IMAXBEL);
  t.c_iflag |= PARMRK;
  ClearBits(t.c_oflag, OPOST);
  ClearBits(t.c_lflag, ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  ClearBits(t.c_cflag, CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL makes reads and opens ignore the carrier line, and CREAD turns the receiver on.
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  // One byte satisfies a read, so that with O_NONBLOCK "nothing there" is
  // EAGAIN and a read of 0 means the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// INFINITE means no deadline (nullopt); otherwise 500 gives now + 500 ms.
Deadline After(std::uint32_t timeoutMs, Clock::time_point now) {
  if (timeoutMs == INFINITE) return std::nullopt;
  return now + std::chrono::milliseconds(timeoutMs);
}

// The total time-out is constant + multiplier * count, capped at kMaxDriverTimeoutMs; both zero
// means no limit. Example: multiplier 2, constant 100 and 50 bytes give a deadline 200 ms away. A
// count above the cap divided by the multiplier takes the cap directly, so the product cannot
// overflow.
Deadline DriverDeadline(std::uint32_t multiplier, std::uint32_t constant, std::size_t count,
                        Clock::time_point now) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  std::uint64_t total = constant;
  if (multiplier != 0) {
    const std::uint64_t perByte = multiplier;
    total = count > kMaxDriverTimeoutMs / perByte ? kMaxDriverTimeoutMs : total + perByte * count;
  }
  total = std::min(total, kMaxDriverTimeoutMs);
  return now + std::chrono::milliseconds(static_cast<std::int64_t>(total));
}

// An empty deadline means never, so the other one wins.
Deadline Earliest(Deadline a, Deadline b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// No deadline gives -1, so poll waits forever. The remaining time is rounded up, so 1.2 ms left
// becomes 2 and poll does not wake just before the deadline and spin; a past deadline gives 0.
int PollTimeout(Deadline deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

// Never true without a deadline.
bool Passed(Deadline deadline) { return deadline && Clock::now() >= *deadline; }

// Modem-line switches: devices without modem lines (pseudo-terminals) refuse
// them, which is not an error for us.
std::int32_t SetModemLine(int fd, int line, bool on) {
  int bits = line;
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return 0;
  const int error = errno;
  if (error == ENOTTY || error == EINVAL) return 0;
  return error;
}

// poll reports these bits even when they were not asked for; every caller takes them as a lost
// line.
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

// ---------------------------------------------------------------- OsEvent

std::int32_t OsEvent::Create(std::unique_ptr<OsEvent>& event) {
  // The counter starts at zero (not set), and non-blocking mode keeps Reset's read from blocking
  // on an unset event.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return errno;
  event.reset(new OsEvent(fd));
  return 0;
}

OsEvent::~OsEvent() { ::close(fd_); }

void OsEvent::Set() {
  // Only the first Set after a Reset writes, so the counter stays at 1 and poll sees POLLIN until
  // Reset.
  if (set_.exchange(true)) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is already near its limit, i.e. set.
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void OsEvent::Reset() {
  // Reads only when the flag was set; reading an eventfd returns its counter and zeroes it, which
  // ends POLLIN.
  if (!set_.exchange(false)) return;
  std::uint64_t value = 0;
  [[maybe_unused]] const auto got = ::read(fd_, &value, sizeof value);
}

// ---------------------------------------------------------------- names

std::string ResolveSerialDeviceName(std::string_view portName) {
  // Turns "COMn" (any case, 1 to 9 digits) into /dev/ttyS(n-1): "com3" becomes "/dev/ttyS2". The
  // length limit of 12 keeps the number within 999,999,999, so the loop cannot overflow; any other
  // name comes back unchanged.
  if (portName.size() > 3 && portName.size() <= 12) {
    const auto prefix = portName.substr(0, 3);
    const auto digits = portName.substr(3);
    const bool isCom = std::equal(prefix.begin(), prefix.end(), "com", [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    const bool allDigits = std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    if (isCom && allDigits) {
      unsigned long number = 0;
      for (char c : digits) number = number * 10 + static_cast<unsigned long>(c - '0');
      // COM0 has no device here and is returned as given.
      if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return std::string(portName);
}

// ---------------------------------------------------------------- marks

MarkedInputDecoder::Marks MarkedInputDecoder::Decode(const std::uint8_t* raw, std::size_t count,
                                                     std::deque<std::uint8_t>& out) {
  // state_ persists between calls, so a mark split across two reads is still recognised. Example:
  // 41 FF 00 00 FF FF appends 41 FF and counts one break.
  Marks marks;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = raw[i];
    switch (state_) {
      case State::kData:
        if (b == 0xFF) {
          state_ = State::kSawFF;
        } else {
          out.push_back(b);
        }
        break;
      case State::kSawFF:
        if (b == 0x00) {
          state_ = State::kSawFF00;
        } else {
          // "\377\377" is a data 0xFF; anything else cannot follow a mark and is kept as data.
          out.push_back(0xFF);
          if (b != 0xFF) out.push_back(b);
          state_ = State::kData;
        }
        break;
      case State::kSawFF00:
        if (b == 0x00) {
          // A break leaves no byte in the data.
          ++marks.breaks;
        } else {
          // The errored byte is kept in the data as well as counted.
          ++marks.badBytes;
          out.push_back(b);
        }
        state_ = State::kData;
        break;
    }
  }
  return marks;
}

// ---------------------------------------------------------------- device

SerialDevice::SerialDevice(int fd, const termios& original, std::unique_ptr<OsEvent> rxSignal)
    : fd_(fd), original_(original), rxSignal_(std::move(rxSignal)) {}

// Any failure before the device object exists closes fd through fail; from then on the destructor
// undoes what Open did.
std::int32_t SerialDevice::Open(const std::string& path, std::unique_ptr<SerialDevice>& device) {
  // An empty path is refused before any system call.
  if (path.empty()) return ENOENT;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  bool exclusive = false;
  // Drops the exclusive mode only when it was taken, then closes the descriptor.
  const auto fail = [&](int error) {
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return error;
  };

  termios original{};
  if (::tcgetattr(fd, &original) != 0) return fail(errno);  // not a tty: ENOTTY
  // The lock is advisory and non-blocking; EWOULDBLOCK becomes EBUSY, which SerialLinkFailureText
  // reports as a port in use.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return fail(error == EWOULDBLOCK ? EBUSY : error);
  }
  // Keeps later opens by other programs out (the lock only binds those that ask for it).
  exclusive = ::ioctl(fd, TIOCEXCL) == 0;

  termios raw = original;
  MakeRaw(raw);
  // B0 would hang the line up, and a speed outside kSpeeds could not be reported by
  // GetLineSettings, so both start at 9600.
  if (::cfgetospeed(&raw) == B0 || BaudFor(::cfgetospeed(&raw)) == 0) {
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
  }
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return fail(errno);

  std::unique_ptr<OsEvent> rxSignal;
  if (const auto error = OsEvent::Create(rxSignal); error != 0) return fail(error);

  std::unique_ptr<SerialDevice> opened(new SerialDevice(fd, original, std::move(rxSignal)));
  // Both modem lines go high at open; errors other than the ones SetModemLine forgives are not
  // acted on here.
  SetModemLine(fd, TIOCM_DTR, true);
  SetModemLine(fd, TIOCM_RTS, true);

  // USB adapters hand received bytes over in batches unless asked for low
  // latency; devices that do not know the request (pseudo-terminals) are left alone.
  serial_struct serial{};
  // originalSerialFlags_ is set only when this open turned low latency on, so the destructor
  // restores the flags only then.
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && (static_cast<unsigned>(serial.flags) & ASYNC_LOW_LATENCY) == 0) {
    const int before = serial.flags;
    serial.flags |= static_cast<int>(ASYNC_LOW_LATENCY);
    if (::ioctl(fd, TIOCSSERIAL, &serial) == 0) opened->originalSerialFlags_ = before;
  }

  {
    std::lock_guard lock(opened->mutex_);
    // Error counts gathered before the open become the baseline and are never reported.
    opened->SampleCountersLocked();  // the baseline of the error counters
  }
  device = std::move(opened);
  return 0;
}

// nullopt when the modem status cannot be read.
std::optional<bool> SerialDevice::ClearToSend() const {
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return std::nullopt;
  return (bits & TIOCM_CTS) != 0;
}

SerialDevice::~SerialDevice() {
  // Unsent output would make the close wait for a peer that holds CTS low.
  ::tcflush(fd_, TCOFLUSH);
  // Restores the serial flags only where Open changed them, before the termios and locks are given
  // back.
  if (originalSerialFlags_) {
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
      serial.flags = *originalSerialFlags_;
      ::ioctl(fd_, TIOCSSERIAL, &serial);
    }
  }
  ::tcsetattr(fd_, TCSANOW, &original_);
  ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

// A zero inQueue keeps the current capacity; capacity_ bounds how many bytes DrainLocked takes
// from the tty, and the rest wait in the kernel. outQueue is checked against the same limit.
std::int32_t SerialDevice::SetQueueSizes(std::uint32_t inQueue, std::uint32_t outQueue) {
  if (inQueue > kMaxQueueSize || outQueue > kMaxQueueSize) return EINVAL;
  if (inQueue != 0) {
    std::lock_guard lock(mutex_);
    capacity_ = inQueue;
  }
  return 0;
}

// The line shape comes from the tty's current termios; DTR, RTS and the event character come from
// the values SetLineSettings cached.
std::int32_t SerialDevice::GetLineSettings(SerialLineSettings& settings) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return errno;
  SerialLineSettings s;
  s.BaudRate = BaudFor(::cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    s.Parity = NOPARITY;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    // With CMSPAR, PARODD means mark parity and its absence space parity.
    s.Parity = (t.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
  } else {
    s.Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
  }
  if ((t.c_cflag & CSTOPB) == 0) {
    s.StopBits = ONESTOPBIT;
  } else {
    // Two stop bits with 5-bit bytes are reported as 1.5, the same pairing SetLineSettings
    // accepts.
    s.StopBits = s.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  }
  s.fParity = (t.c_iflag & INPCK) != 0;
  const bool hardware = (t.c_cflag & CRTSCTS) != 0;
  s.fOutxCtsFlow = hardware;
  s.fOutxDsrFlow = false;
  s.fOutX = (t.c_iflag & IXON) != 0;
  s.fInX = (t.c_iflag & IXOFF) != 0;
  std::lock_guard lock(mutex_);
  s.fDtrControl = dtrControl_;
  // CRTSCTS is reported as an RTS handshake; without it a cached handshake shows as enable, the
  // state the line is in.
  if (hardware) {
    s.fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else {
    s.fRtsControl = rtsControl_ == RTS_CONTROL_HANDSHAKE ? RTS_CONTROL_ENABLE : rtsControl_;
  }
  s.EvtChar = eventChar_;
  settings = s;
  return 0;
}

std::int32_t SerialDevice::SetLineSettings(const SerialLineSettings& s) {
  const auto speed = SpeedFor(s.BaudRate);
  // Stop bits of 1.5 need 5-bit bytes and two stop bits need more than 5: ByteSize 8 with
  // ONE5STOPBITS gives EINVAL.
  if (!speed || s.ByteSize < 5 || s.ByteSize > 8 || s.Parity > SPACEPARITY || s.StopBits > TWOSTOPBITS ||
      (s.StopBits == ONE5STOPBITS && s.ByteSize != 5) || (s.StopBits == TWOSTOPBITS && s.ByteSize == 5) ||
      s.fOutxDsrFlow || s.fDtrControl > DTR_CONTROL_ENABLE || s.fRtsControl > RTS_CONTROL_HANDSHAKE) {
    return EINVAL;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return errno;
  const termios before = t;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  ClearBits(t.c_cflag, CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  // Safe index after the 5..8 check: 8 selects CS8.
  t.c_cflag |= kSizes[s.ByteSize - 5];
  SetBits(t.c_cflag, PARENB, s.Parity != NOPARITY);
  SetBits(t.c_cflag, PARODD, s.Parity == ODDPARITY || s.Parity == MARKPARITY);
  SetBits(t.c_cflag, CMSPAR, s.Parity == MARKPARITY || s.Parity == SPACEPARITY);
  SetBits(t.c_cflag, CSTOPB, s.StopBits != ONESTOPBIT);
  // CTS output flow and the RTS handshake share the single CRTSCTS bit, so asking for either turns
  // both on.
  SetBits(t.c_cflag, CRTSCTS, s.fOutxCtsFlow || s.fRtsControl == RTS_CONTROL_HANDSHAKE);
  SetBits(t.c_iflag, INPCK, s.fParity);
  SetBits(t.c_iflag, IXON, s.fOutX);
  SetBits(t.c_iflag, IXOFF, s.fInX);
  ::cfsetispeed(&t, *speed);
  ::cfsetospeed(&t, *speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return errno;

  // tcsetattr succeeds when any part of the change took; a driver that
  // cannot run the line as asked (a pseudo-terminal knows only 8 bits without
  // parity) shows it in what it kept. Such a change is taken back whole.
  termios kept{};
  if (::tcgetattr(fd_, &kept) != 0) return errno;
  constexpr tcflag_t kLine = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  // Only speed and line-shape bits are compared; flow-control bits are not.
  if (::cfgetospeed(&kept) != *speed || (kept.c_cflag & kLine) != (t.c_cflag & kLine)) {
    ::tcsetattr(fd_, TCSANOW, &before);
    return EINVAL;
  }

  // DTR goes high only for DTR_CONTROL_ENABLE, RTS for anything but RTS_CONTROL_DISABLE.
  if (const auto e = SetModemLine(fd_, TIOCM_DTR, s.fDtrControl == DTR_CONTROL_ENABLE); e != 0) return e;
  if (const auto e = SetModemLine(fd_, TIOCM_RTS, s.fRtsControl != RTS_CONTROL_DISABLE); e != 0) return e;

  std::lock_guard lock(mutex_);
  dtrControl_ = s.fDtrControl;
  rtsControl_ = s.fRtsControl;
  eventChar_ = s.EvtChar;
  // Decides whether DrainLocked blames marked bytes on parity or on framing.
  parityEnabled_ = s.Parity != NOPARITY;
  return 0;
}

std::int32_t SerialDevice::GetTimeouts(SerialTimeouts& timeouts) {
  std::lock_guard lock(mutex_);
  timeouts = timeouts_;
  return 0;
}

// Read and Write copy the time-outs when they start, so a change applies to later calls only.
std::int32_t SerialDevice::SetTimeouts(const SerialTimeouts& timeouts) {
  std::lock_guard lock(mutex_);
  timeouts_ = timeouts;
  return 0;
}

std::int32_t SerialDevice::SetEventMask(std::uint32_t mask) {
  if ((mask & ~kValidEventBits) != 0) return EINVAL;
  std::lock_guard lock(mutex_);
  mask_ = mask;
  history_ = 0;
  // Completing the wait with no events is how a new mask ends a wait in progress; the watcher
  // thread relies on it to finish.
  if (pendingWait_) CompleteWaitLocked(0);
  return 0;
}

// One wait at a time. Draining first lets bytes already in the tty count; stored events complete
// the wait at once with 0, otherwise it is left pending with ERROR_IO_PENDING and the calling
// thread's id. RecordLocked, HangUpLocked or SetEventMask completes it later on whichever thread
// drains.
std::int32_t SerialDevice::StartWaitEvent(std::atomic<std::uint32_t>& events, OsEvent& completion) {
  std::lock_guard lock(mutex_);
  if (pendingWait_) return EBUSY;
  if (mask_ == 0) return EINVAL;
  completion.Reset();
  DrainLocked();
  if (history_ != 0) {
    events.store(history_);
    history_ = 0;
    completion.Set();
    return 0;
  }
  if (hangUpError_ != 0) return hangUpError_;
  pendingWait_ = PendingWait{&events, &completion, std::this_thread::get_id()};
  return ERROR_IO_PENDING;
}

void SerialDevice::CancelWait() {
  std::lock_guard lock(mutex_);
  // A thread can drop only a wait it started itself.
  if (pendingWait_ && pendingWait_->owner == std::this_thread::get_id()) pendingWait_.reset();
}

// Returns the index of the first set event, EBADF when an event's descriptor fails, or
// ERROR_TIMEOUT. Readiness of the device only drains it, which may complete the pending wait and
// set its completion event.
std::int32_t SerialDevice::WaitAny(std::span<OsEvent* const> events, std::uint32_t timeoutMs,
                                   std::size_t& signalled) {
  constexpr std::size_t kMaxEvents = 8;
  if (events.empty() || events.size() > kMaxEvents) return EINVAL;
  const Deadline deadline = After(timeoutMs, Clock::now());
  for (;;) {
    pollfd fds[kMaxEvents + 1];
    std::size_t count = 0;
    for (OsEvent* event : events) fds[count++] = pollfd{event->Fd(), POLLIN, 0};
    bool watchDevice = false;
    {
      std::lock_guard lock(mutex_);
      // The device is polled only while an event wait is pending and the line is up; without a
      // pending wait nothing would be drained for it.
      if (pendingWait_ && hangUpError_ == 0) {
        watchDevice = true;
        // With a full queue only a hang-up is of interest: the rest waits in the tty.
        fds[count++] = pollfd{fd_, static_cast<short>(QueueHasRoomLocked() ? POLLIN : 0), 0};
      }
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), PollTimeout(deadline));
    if (ready < 0) {
      // A signal restarts the poll with the time left to the same deadline.
      if (errno == EINTR) continue;
      return errno;
    }
    // When several events are set, the lowest index wins.
    for (std::size_t i = 0; i < events.size(); ++i) {
      if ((fds[i].revents & POLLIN) != 0) {
        signalled = i;
        return 0;
      }
      if ((fds[i].revents & kHangUpEvents) != 0) return EBADF;
    }
    if (watchDevice && fds[count - 1].revents != 0) {
      {
        std::lock_guard lock(mutex_);
        DrainLocked();
        if ((fds[count - 1].revents & kHangUpEvents) != 0) HangUpLocked(EIO);
      }
      // What the drain set (the pending wait's completion) is seen at once,
      // without polling again.
      for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i]->IsSet()) {
          signalled = i;
          return 0;
        }
      }
      continue;
    }
    // An early return from poll loops with the time that is left.
    if (ready == 0 && Passed(deadline)) return ERROR_TIMEOUT;
  }
}

std::int32_t SerialDevice::ClearErrors(std::uint32_t& errors) {
  std::lock_guard lock(mutex_);
  // Sampling first includes errors counted since the last sample in the flags returned and
  // cleared.
  SampleCountersLocked();
  errors = errors_;
  errors_ = 0;
  return 0;
}

// ReadIntervalTimeout MAXDWORD with zero totals returns at once with what is queued; MAXDWORD with
// totals returns once anything arrives. Otherwise a nonzero interval restarts with each byte, and
// the total limit is constant + multiplier * capacity. Driver limits return 0 with a partial
// count; timeoutMs returns ERROR_TIMEOUT. Example: interval 50 and 4 of 10 bytes returns 0 with
// got 4, 50 ms after the last byte.
std::int32_t SerialDevice::Read(void* buffer, std::size_t capacity, std::size_t& got, std::uint32_t timeoutMs) {
  got = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::unique_lock lock(mutex_);
  const SerialTimeouts t = timeouts_;
  const bool returnOnAny = t.ReadIntervalTimeout == MAXDWORD;
  const bool immediate = returnOnAny && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  const auto start = Clock::now();
  const Deadline callerDeadline = After(timeoutMs, start);
  const Deadline driverDeadline =
      DriverDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, capacity, start);
  const bool useInterval = !returnOnAny && t.ReadIntervalTimeout != 0;
  Clock::time_point lastByte = start;

  for (;;) {
    DrainLocked();
    const std::size_t take = std::min(capacity - got, queue_.size());
    if (take > 0) {
      std::copy_n(queue_.begin(), take, out + got);
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
      got += take;
      lastByte = Clock::now();
    }
    if (got == capacity) return 0;
    // Immediate mode reports a hang-up only when no byte was copied.
    if (immediate) return got == 0 && hangUpError_ != 0 ? hangUpError_ : 0;
    if (got > 0 && returnOnAny) return 0;
    // Queued bytes are handed over before a hang-up is reported, so got can be nonzero with the
    // error.
    if (hangUpError_ != 0) return hangUpError_;
    // When both have passed, the caller's deadline wins and the result is ERROR_TIMEOUT.
    if (Passed(callerDeadline)) return ERROR_TIMEOUT;
    Deadline ends = driverDeadline;
    if (useInterval && got > 0) ends = Earliest(ends, lastByte + std::chrono::milliseconds(t.ReadIntervalTimeout));
    if (Passed(ends)) return 0;  // ended by the read time-outs, with what arrived

    // The reset happens before unlocking, so a Set from a thread that drains meanwhile, possibly
    // taking the bytes this poll waits for, is not lost.
    readerWaiting_ = true;
    rxSignal_->Reset();
    // With a full queue nothing more can be taken from the tty, so only a hang-up or rxSignal_
    // ends the poll.
    const short wanted = static_cast<short>(QueueHasRoomLocked() ? POLLIN : 0);
    lock.unlock();
    pollfd fds[2] = {{fd_, wanted, 0}, {rxSignal_->Fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, PollTimeout(Earliest(ends, callerDeadline)));
    // errno is saved before relocking.
    const int pollError = errno;
    lock.lock();
    readerWaiting_ = false;
    if (ready < 0 && pollError != EINTR) return pollError;
    // Bytes still in the tty are drained before the hang-up, and the next pass hands them over.
    if (ready > 0 && (fds[0].revents & kHangUpEvents) != 0) {
      DrainLocked();
      HangUpLocked(EIO);
    }
  }
}

// Writes straight to the non-blocking tty with no in-process queue; when it is full, poll waits
// for POLLOUT until the earliest of timeoutMs and constant + multiplier * count. A time-out
// returns ERROR_TIMEOUT with written holding the partial count.
std::int32_t SerialDevice::Write(const void* data, std::size_t count, std::size_t& written,
                                 std::uint32_t timeoutMs) {
  written = 0;
  // Zero bytes succeed even after a hang-up.
  if (count == 0) return 0;
  SerialTimeouts t;
  {
    std::lock_guard lock(mutex_);
    if (hangUpError_ != 0) return hangUpError_;
    t = timeouts_;
  }
  const auto start = Clock::now();
  const Deadline deadline =
      Earliest(After(timeoutMs, start),
               DriverDeadline(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count, start));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (written < count) {
    const ssize_t n = ::write(fd_, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int error = errno;
      if (error == EIO) {
        std::lock_guard lock(mutex_);
        HangUpLocked(EIO);
      }
      return error;
    }
    // Checked only after the tty refused more, so a passed deadline never stops progress that was
    // still possible.
    if (Passed(deadline)) return ERROR_TIMEOUT;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, PollTimeout(deadline));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0 && (p.revents & kHangUpEvents) != 0) {
      std::lock_guard lock(mutex_);
      HangUpLocked(EIO);
      return EIO;
    }
  }
  return 0;
}

// Discards the in-process queue, a half-read mark in the decoder, and both tty queues.
std::int32_t SerialDevice::Purge() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  decoder_.Reset();
  if (::tcflush(fd_, TCIOFLUSH) != 0) return errno;
  return 0;
}

// Reads up to 1024 bytes at a time, never more than the queue has room for, until EAGAIN, end of
// file, an error or a full queue. End of file and errors other than EINTR become a hang-up only
// after the events of this drain are recorded.
void SerialDevice::DrainLocked() {
  if (hangUpError_ != 0) return;
  std::uint32_t events = 0;
  MarkedInputDecoder::Marks marks;
  bool received = false;
  int hangUp = 0;
  while (QueueHasRoomLocked()) {
    std::uint8_t raw[1024];
    const std::size_t want = std::min(sizeof raw, capacity_ - queue_.size());
    const ssize_t n = ::read(fd_, raw, want);
    if (n > 0) {
      received = true;
      const std::size_t before = queue_.size();
      const auto found = decoder_.Decode(raw, static_cast<std::size_t>(n), queue_);
      marks.breaks += found.breaks;
      marks.badBytes += found.badBytes;
      // EV_RXCHAR needs data bytes; breaks alone do not raise it.
      if (queue_.size() > before) {
        events |= EV_RXCHAR;
        // Only the bytes appended in this read are searched for the event character.
        if (std::find(queue_.begin() + static_cast<std::ptrdiff_t>(before), queue_.end(), eventChar_) !=
            queue_.end()) {
          events |= EV_RXFLAG;
        }
      }
      continue;
    }
    if (n == 0) {  // end of file: the line hung up
      hangUp = EIO;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) hangUp = errno;
    break;
  }
  if (received) {
    // The counters are sampled only when something arrived.
    const std::uint32_t counted = SampleCountersLocked();
    // Where the error counters did not see them, the marks in the input say what happened.
    std::uint32_t errors = 0;
    if (marks.breaks > 0 && (counted & CE_BREAK) == 0) errors |= CE_BREAK;
    if (marks.badBytes > 0 && (counted & (CE_FRAME | CE_RXPARITY)) == 0) {
      errors |= parityEnabled_ ? CE_RXPARITY : CE_FRAME;
    }
    errors_ |= errors;
    if ((errors & CE_BREAK) != 0) events |= EV_BREAK;
    if ((errors & (CE_FRAME | CE_RXPARITY)) != 0) events |= EV_ERR;
  }
  if (events != 0) {
    RecordLocked(events);
    // Wakes a reader parked in poll, whose bytes this drain may have taken.
    if (readerWaiting_) rxSignal_->Set();
  }
  if (hangUp != 0) HangUpLocked(hangUp);
}

// Reads five driver error counters; the first failure turns sampling off for good. A changed
// counter sets its CE_ flag, adds it to errors_ and records EV_ERR or EV_BREAK: frame errors going
// from 3 to 5 give CE_FRAME and EV_ERR. The first call only stores the baseline. Returns the flags
// of this sample.
std::uint32_t SerialDevice::SampleCountersLocked() {
  if (!countersAvailable_) return 0;
  serial_icounter_struct counts{};
  if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
    countersAvailable_ = false;
    return 0;
  }
  std::uint32_t errors = 0;
  const int now[5] = {counts.frame, counts.parity, counts.overrun, counts.buf_overrun, counts.brk};
  if (countersKnown_) {
    static constexpr std::uint32_t kFlags[5] = {CE_FRAME, CE_RXPARITY, CE_OVERRUN, CE_RXOVER, CE_BREAK};
    for (std::size_t i = 0; i < 5; ++i) {
      if (now[i] != counters_[i]) errors |= kFlags[i];
    }
    if (errors != 0) {
      errors_ |= errors;
      std::uint32_t events = 0;
      if ((errors & (CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER)) != 0) events |= EV_ERR;
      if ((errors & CE_BREAK) != 0) events |= EV_BREAK;
      RecordLocked(events);
    }
  }
  // The baseline moves on each sample, so each change is reported once.
  std::copy(std::begin(now), std::end(now), std::begin(counters_));
  countersKnown_ = true;
  return errors;
}

// Events outside mask_ are dropped; the rest collect in history_ until a wait takes them.
void SerialDevice::RecordLocked(std::uint32_t events) {
  history_ |= events & mask_;
  if (pendingWait_ && history_ != 0) {
    CompleteWaitLocked(history_);
    history_ = 0;
  }
}

// The first error is kept; a pending wait completes with whatever history_ holds, possibly 0, so
// its waiter wakes.
void SerialDevice::HangUpLocked(int error) {
  if (hangUpError_ == 0) hangUpError_ = error;
  if (pendingWait_) {
    CompleteWaitLocked(history_);
    history_ = 0;
  }
  if (readerWaiting_) rxSignal_->Set();
}

// Needs a pending wait; the events are stored before the completion is set, so a waiter that sees
// the completion finds them.
void SerialDevice::CompleteWaitLocked(std::uint32_t events) {
  pendingWait_->events->store(events);
  pendingWait_->completion->Set();
  pendingWait_.reset();
}

}  // namespace flash
