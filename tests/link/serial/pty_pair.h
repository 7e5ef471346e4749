#pragma once
// A real pseudo-terminal pair for the serial tests: the test holds the master
// side and plays the radio; the code under test opens the slave by its path.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace flash::testing {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pseudo-terminal name");
    slavePath_ = name;
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // The radio sends.
  void Send(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("pty write failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // The first `count` bytes the radio receives, and whatever has already come
  // behind them. The limit only stops a broken test: the bytes are waited for
  // however slowly they come within it.
  std::string Receive(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && ReadInto(got, MillisecondsLeft(end)) > 0) {
    }
    while (ReadInto(got, 0) > 0) {
    }
    return got;
  }

  // One text command: the bytes up to and including the first carriage return
  // (such as "?V\r"), with whatever has already come behind it.
  std::string Receive() const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find('\r') == std::string::npos && ReadInto(got, MillisecondsLeft(end)) > 0) {
    }
    while (ReadInto(got, 0) > 0) {
    }
    return got;
  }

  // Everything that arrives within the window: for showing that nothing is sent.
  std::string Receive(std::chrono::milliseconds window) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + window;
    while (ReadInto(got, MillisecondsLeft(end)) > 0) {
    }
    return got;
  }

  // The slave's termios as the kernel holds it (termios requests on the master act on the slave).
  termios SlaveTermios() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

  // The radio hangs up.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  static int MillisecondsLeft(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  // Appends what one read takes, waiting up to timeoutMs for it; the count read
  // (0 when nothing came in time or the line is gone).
  std::size_t ReadInto(std::string& got, int timeoutMs) const {
    pollfd p{master_, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (p.revents & POLLIN) == 0) return 0;
    char buffer[4096];
    const auto n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return 0;
    got.append(buffer, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }

  int master_ = -1;
  std::string slavePath_;
};

}  // namespace flash::testing
