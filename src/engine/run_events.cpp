/*
 * Turns run event values into the short texts that front ends and logs use. The DSP version
 * becomes a decimal with three places. Each enum becomes a lowercase hyphenated name, and
 * "unknown" covers any value the switch does not list.
 */
#include "engine/run_events.h"

#include <cstdio>

namespace flash {

std::string DspVersionText(int dspVersion) {
  char text[32];
  // The int is read as unsigned before the division, so a negative value prints as a large number
  // and never with a minus sign. For example, 2101 / 1000.0 prints "2.101". The widest result,
  // 4294967.295, fits the buffer easily.
  std::snprintf(text, sizeof text, "%1.3f", static_cast<double>(static_cast<std::uint32_t>(dspVersion)) / 1000.0);
  return text;
}

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Success: return "success";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::CommunicationFailure: return "communication-failure";
    case RunOutcome::ModelMismatch: return "model-mismatch";
    case RunOutcome::FileRefused: return "file-refused";
    case RunOutcome::LinkUnavailable: return "link-unavailable";
    case RunOutcome::NotJudged: return "not-judged";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::NotConfirmed: return "not-confirmed";
  }
  // Reached only for a value that no case names, such as a number cast into the enum.
  return "unknown";
}

const char* IgnoredReasonName(IgnoredReason reason) {
  switch (reason) {
    case IgnoredReason::Late: return "late";
    case IgnoredReason::Extra: return "extra";
    case IgnoredReason::AfterText: return "after-text";
  }
  return "unknown";
}

const char* VerifyPassReasonName(VerifyPassReason reason) {
  switch (reason) {
    case VerifyPassReason::Asked: return "asked";
    case VerifyPassReason::NotConfirmed: return "not-confirmed";
  }
  return "unknown";
}

}  // namespace flash
