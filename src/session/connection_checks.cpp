/*
 * Runs the checks an operator would make by hand on the link and turns each into a CheckStep with
 * a verdict, a detail and a fixed code. CheckSerialPort walks existence, access, an exclusive open
 * and CTS in that order, returning at the first problem because each later step needs the earlier
 * one. CheckUdpRadio resolves the host and then range-checks the port. CheckLink picks between the
 * two from the settings, and IdentifyStep turns the engine's Identify outcome into the closing
 * step.
 */
#include "session/connection_checks.h"

#include <netdb.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "link/os/serial_device.h"
#include "link/serial/serial_port.h"
#include "ports/port_list.h"

namespace flash {

std::vector<CheckStep> CheckSerialPort(const std::string& comPort) {
  std::vector<CheckStep> steps;
  const std::string path = ResolveSerialDeviceName(comPort);
  // When resolving changes the name, the step shows both as "given (resolved)"; otherwise it shows
  // only the given name.
  const std::string name = path == comPort ? comPort : comPort + " (" + path + ")";

  struct stat info {};
  // An empty port name is a problem without calling stat. Any stat failure, whatever its errno, is
  // reported as the device not existing.
  if (comPort.empty() || ::stat(path.c_str(), &info) != 0) {
    steps.push_back({"the port " + name + " exists", CheckVerdict::Problem,
                     "there is no such device: check that the adapter is plugged in, or choose another port "
                     "(flash-update-cli ports lists them)",
                     kCheckPortExists});
    return steps;
  }
  steps.push_back({"the port " + name + " exists", CheckVerdict::Ok, {}, kCheckPortExists});

  // Access is judged before opening, so a permission problem gets its own explanation instead of a
  // bare open error.
  const ports::PortAccess access = ports::CheckPortAccess(path);
  if (!access.mayOpen) {
    steps.push_back({"you may open it", CheckVerdict::Problem, access.whyNot, kCheckPortAccess});
    return steps;
  }
  steps.push_back({"you may open it", CheckVerdict::Ok, {}, kCheckPortAccess});

  std::unique_ptr<SerialDevice> device;
  const std::int32_t opened = SerialDevice::Open(path, device);
  // EBUSY is singled out as another program holding the port. Any other nonzero result is
  // described by DescribeSerialResult under the separate serial-port code.
  if (opened == EBUSY) {
    steps.push_back({"no other program holds it", CheckVerdict::Problem,
                     "another program has the port open: close it (a terminal program, another updater) and try "
                     "again",
                     kCheckPortFree});
    return steps;
  }
  if (opened != 0) {
    steps.push_back({"it opens as a serial port", CheckVerdict::Problem, DescribeSerialResult(opened), kCheckSerialPort});
    return steps;
  }
  steps.push_back({"no other program holds it", CheckVerdict::Ok, {}, kCheckPortFree});
  // CTS is read only from a device that opened, and this step always comes last.
  steps.push_back(ClearToSendStep(device->ClearToSend()));
  return steps;
}

CheckStep ClearToSendStep(std::optional<bool> clearToSend) {
  const char* what = "the radio asserts CTS (powered, cable handshaking)";
  if (!clearToSend) return {what, CheckVerdict::Unknown, "this device cannot tell", kCheckClearToSend};
  if (*clearToSend) return {what, CheckVerdict::Ok, {}, kCheckClearToSend};
  return {what, CheckVerdict::Problem,
          "CTS is low: the radio may be switched off, or the cable does not carry the handshake lines",
          kCheckClearToSend};
}

std::vector<CheckStep> CheckUdpRadio(const std::string& host, int udpPort) {
  std::vector<CheckStep> steps;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // The address list is freed at once, because only the return code matters here.
  if (found != nullptr) ::freeaddrinfo(found);
  const std::string what = "the radio's address " + host + " resolves";
  if (result != 0) {
    steps.push_back({what, CheckVerdict::Problem,
                     std::string(::gai_strerror(result)) + ": check the IP address or host name in the settings",
                     kCheckAddressResolves});
    return steps;
  }
  steps.push_back({what, CheckVerdict::Ok, {}, kCheckAddressResolves});
  // The range check runs only after the address resolves. An in-range port adds no step, so a
  // passing UDP check has a single entry.
  if (udpPort < 0 || udpPort > 65535) {
    steps.push_back(
        {"the UDP port lies from 0 to 65535", CheckVerdict::Problem, std::to_string(udpPort), kCheckUdpPortRange});
  }
  return steps;
}

// Only Problem fails. Unknown counts as a pass, and an empty list passes.
bool AllPassed(const std::vector<CheckStep>& steps) {
  return std::none_of(steps.begin(), steps.end(),
                      [](const CheckStep& step) { return step.verdict == CheckVerdict::Problem; });
}

const char* CheckVerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Ok: return "ok";
    case CheckVerdict::Problem: return "problem";
    case CheckVerdict::Unknown: return "unknown";
  }
  // Reached only for a value outside the three enumerators.
  return "unknown";
}

std::vector<CheckStep> CheckLink(const CommSettings& settings) {
  // Any nonzero SerialActive selects the serial checks; zero selects UDP.
  return settings.SerialActive != 0 ? CheckSerialPort(settings.ComPort)
                                    : CheckUdpRadio(settings.IpAddress, settings.UdpPort);
}

CheckStep IdentifyStep(const RadioIdentified* radio, const RunEnded& ended, const std::string& silenceHint) {
  if (radio != nullptr) return {"the radio answers", CheckVerdict::Ok, DescribeRadio(*radio), kCheckRadioAnswers};
  // A link that never opened gets its own wording and code. Any other ending without a radio is
  // treated as silence and given the caller's hint.
  if (ended.outcome == RunOutcome::LinkUnavailable) {
    return {"the link opens", CheckVerdict::Problem, ended.reason, kCheckLinkOpens};
  }
  return {"the radio answers", CheckVerdict::Problem, "no answer to the version query within 10 seconds." + silenceHint,
          kCheckRadioAnswers};
}

std::string CheckVerdictMark(CheckVerdict verdict) { return std::string("[") + CheckVerdictName(verdict) + "]"; }

std::string DescribeRadio(const RadioIdentified& radio) {
  // An empty model name still gives a readable sentence; the numeric model code is always shown.
  const std::string model = radio.modelName.empty() ? "a model this updater does not know" : radio.modelName;
  return model + " (model code " + std::to_string(radio.modelCode) + "), DSP version " +
         DspVersionText(radio.dspVersion);
}

}  // namespace flash
