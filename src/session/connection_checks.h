#pragma once
// The checks an operator would make by hand before blaming the radio, each
// with a plain verdict: for a serial port, that it exists, that this user may
// open it, that no other program holds it, and whether the other end asserts
// CTS; for UDP, that the radio's name resolves. Whether the radio itself
// answers is the engine's Identify.

#include <optional>
#include <string>
#include <vector>

#include "engine/run_events.h"
#include "settings/settings.h"

namespace flash {

enum class CheckVerdict { Ok, Problem, Unknown };

struct CheckStep {
  std::string what;     // "the port exists"
  CheckVerdict verdict = CheckVerdict::Ok;
  std::string detail;   // why, and what to do, when it is not simply fine
  std::string code = {};  // which check, for scripts: stays the same whatever the words
};

// The checks' codes.
inline constexpr const char* kCheckPortExists = "port-exists";
inline constexpr const char* kCheckPortAccess = "port-access";
inline constexpr const char* kCheckPortFree = "port-free";
inline constexpr const char* kCheckSerialPort = "serial-port";
inline constexpr const char* kCheckClearToSend = "clear-to-send";
inline constexpr const char* kCheckAddressResolves = "address-resolves";
inline constexpr const char* kCheckUdpPortRange = "udp-port-range";
inline constexpr const char* kCheckLinkOpens = "link-opens";
inline constexpr const char* kCheckRadioAnswers = "radio-answers";
inline constexpr const char* kCheckFileModel = "file-model";

// Stops at the first problem: the later checks need the earlier ones.
std::vector<CheckStep> CheckSerialPort(const std::string& comPort);
// The verdict on the CTS line: high, low, or nothing when the device cannot tell.
CheckStep ClearToSendStep(std::optional<bool> clearToSend);
std::vector<CheckStep> CheckUdpRadio(const std::string& host, int udpPort);

// The checks for the link the settings choose: the serial port or the UDP radio.
std::vector<CheckStep> CheckLink(const CommSettings& settings);

bool AllPassed(const std::vector<CheckStep>& steps);

// The step the engine's Identify ends with: the radio's answer, the link that
// did not open, or the silence with the link's likely causes (silenceHint).
CheckStep IdentifyStep(const RadioIdentified* radio, const RunEnded& ended, const std::string& silenceHint);

// "ok", "problem", "unknown".
const char* CheckVerdictName(CheckVerdict verdict);
// "[ok]", "[problem]", "[unknown]".
std::string CheckVerdictMark(CheckVerdict verdict);
// "Model 730 (model code 730), DSP version 2.101", as the radio answered.
std::string DescribeRadio(const RadioIdentified& radio);

}  // namespace flash
