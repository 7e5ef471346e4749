#pragma once
// The checks an operator would make by hand before blaming the radio, each
// with a plain verdict: for a serial port, that it exists, that this user may
// open it, that no other program holds it, and whether the other end asserts
// CTS; for UDP, that the radio's name resolves. Whether the radio itself
// answers is the engine's Identify.

#include <string>
#include <vector>

namespace flash {

enum class CheckVerdict { Ok, Problem, Unknown };

struct CheckStep {
  std::string what;     // "the port exists"
  CheckVerdict verdict = CheckVerdict::Ok;
  std::string detail;   // why, and what to do, when it is not simply fine
};

// Stops at the first problem: the later checks need the earlier ones.
std::vector<CheckStep> CheckSerialPort(const std::string& comPort);
std::vector<CheckStep> CheckUdpRadio(const std::string& host, int udpPort);

bool AllPassed(const std::vector<CheckStep>& steps);

}  // namespace flash
