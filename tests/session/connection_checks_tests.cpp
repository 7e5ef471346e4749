// The checks an operator would make by hand, each with its verdict and code:
// over a real pseudo-terminal, a regular file, a missing device, a port
// another open holds, a device this user may not open; CTS; the radio's name.

#include "session/connection_checks.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../link/serial/pty_pair.h"
#include "link/os/serial_device.h"
#include "temp_dir.h"

namespace flash {
namespace {

// Holds only code and verdict, so step lists compare without their detail texts, which are checked
// apart.
struct Seen {
  std::string code;
  CheckVerdict verdict;
};

std::vector<Seen> Verdicts(const std::vector<CheckStep>& steps) {
  std::vector<Seen> seen;
  for (const CheckStep& step : steps) seen.push_back({step.code, step.verdict});
  return seen;
}

// These two let EXPECT_EQ compare vectors of Seen and print them as "code:verdict" on failure.
bool operator==(const Seen& a, const Seen& b) { return a.code == b.code && a.verdict == b.verdict; }

void PrintTo(const Seen& seen, std::ostream* os) { *os << seen.code << ":" << CheckVerdictName(seen.verdict); }

constexpr CheckVerdict kOk = CheckVerdict::Ok;
constexpr CheckVerdict kProblem = CheckVerdict::Problem;
constexpr CheckVerdict kUnknown = CheckVerdict::Unknown;

// The checks run in order and stop at the first Problem. A port held open by another SerialDevice
// fails at kCheckPortFree, a regular file fails at kCheckSerialPort, and a free pseudo-terminal
// gets through to CTS, which it cannot report, so it ends Unknown.
TEST(SerialChecks, StopAtTheFirstProblemAndSayWhichCheckItWas) {
  testing::TempDir dir;
  testing::PtyPair free;
  testing::PtyPair held;
  std::unique_ptr<SerialDevice> holder;  // another program's open
  ASSERT_EQ(SerialDevice::Open(held.SlavePath(), holder), 0);
  struct Case {
    const char* what;
    std::string port;
    std::vector<Seen> steps;
    const char* detail;  // in the last step
  };
  const Case cases[] = {
      {"missing", dir.File("ttyUSB9"), {{kCheckPortExists, kProblem}}, "there is no such device"},
      {"empty name", "", {{kCheckPortExists, kProblem}}, "there is no such device"},
      {"not a serial port", dir.Write("notes.txt", "x"),
       {{kCheckPortExists, kOk}, {kCheckPortAccess, kOk}, {kCheckSerialPort, kProblem}}, ""},
      {"busy", held.SlavePath(),
       {{kCheckPortExists, kOk}, {kCheckPortAccess, kOk}, {kCheckPortFree, kProblem}}, "another program has the port open"},
      {"free", free.SlavePath(),
       {{kCheckPortExists, kOk}, {kCheckPortAccess, kOk}, {kCheckPortFree, kOk}, {kCheckClearToSend, kUnknown}},
       "this device cannot tell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CheckStep> steps = CheckSerialPort(c.port);
    EXPECT_EQ(Verdicts(steps), c.steps);
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(steps.back().detail.find(c.detail), std::string::npos) << steps.back().detail;
    // AllPassed is false only when a Problem occurs, so a list ending in Unknown still counts as
    // passed.
    EXPECT_EQ(AllPassed(steps), c.steps.back().verdict != kProblem);
  }
}

// As an unprivileged user, a device only root may open: the access check
// stops there and says why.
TEST(SerialChecks, ADeviceThisUserMayNotOpen) {
  // The child drops to uid and gid 65534 and sends back the last step as
  // "code|verdict|count|detail". A count of 2 means existence passed and the access check stopped
  // the run.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to check as another user";
  testing::PtyPair pty;
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, 0), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::vector<CheckStep> steps = CheckSerialPort(pty.SlavePath());
    const std::string line = steps.back().code + "|" + CheckVerdictName(steps.back().verdict) + "|" +
                             std::to_string(steps.size()) + "|" + steps.back().detail;
    ::_exit(::write(report[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 3);
  }
  ::close(report[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // rfind with position 0 tests that the line starts with this prefix.
  EXPECT_EQ(line.rfind(std::string(kCheckPortAccess) + "|problem|2|only root may open it", 0), 0U) << line;
}

TEST(SerialChecks, TheClearToSendLine) {
  struct Case {
    std::optional<bool> cts;
    CheckVerdict verdict;
    const char* detail;
  };
  // A known high CTS is Ok, a known low one is a Problem, and no reading at all is Unknown.
  const Case cases[] = {{true, kOk, ""}, {false, kProblem, "CTS is low"}, {std::nullopt, kUnknown, "cannot tell"}};
  for (const Case& c : cases) {
    const CheckStep step = ClearToSendStep(c.cts);
    EXPECT_EQ(step.code, kCheckClearToSend);
    EXPECT_EQ(step.verdict, c.verdict);
    EXPECT_NE(step.detail.find(c.detail), std::string::npos) << step.detail;
  }
}

TEST(UdpChecks, TheRadiosNameAndPort) {
  struct Case {
    const char* what;
    std::string host;
    int udpPort;
    std::vector<Seen> steps;
  };
  // An empty host stops at resolution. Port 70000 lies above the highest UDP port, 65535, so the
  // host resolves and the range check then fails.
  const Case cases[] = {
      {"an address", "127.0.0.1", 49152, {{kCheckAddressResolves, kOk}}},
      // An IP ADDRESS left empty in update.ini: nothing to resolve.
      {"no name", "", 49152, {{kCheckAddressResolves, kProblem}}},
      {"a port out of range", "127.0.0.1", 70000, {{kCheckAddressResolves, kOk}, {kCheckUdpPortRange, kProblem}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CheckStep> steps = CheckUdpRadio(c.host, c.udpPort);
    EXPECT_EQ(Verdicts(steps), c.steps);
    // The hint to check the address is expected only when resolution itself was the failing step.
    if (steps.back().verdict == kProblem && steps.back().code == kCheckAddressResolves) {
      EXPECT_NE(steps.back().detail.find("check the IP address or host name"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace flash
