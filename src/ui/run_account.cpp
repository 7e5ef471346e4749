/*
 * Builds the single log line for a run's end from the RunEnded event alone. RunEndAccount picks a
 * wording by outcome, and each helper composes the cause, where in the file it happened, and the
 * step the operator can take. The advice varies by mode: a verify is told to update again or
 * verify again, and other runs are told to verify or update. An outcome with no case of its own
 * falls to OtherEnd, which names it instead of reporting a success.
 */
#include "ui/run_account.h"

#include <algorithm>
#include <vector>

namespace flash::ui {
namespace {

const char* RunName(RunMode mode) {
  switch (mode) {
    case RunMode::Program: return "update";
    case RunMode::Verify: return "verify";
    case RunMode::Testing: return "testing run";
    case RunMode::Query: return "identify";
  }
  // Reached only for a mode value outside the four named cases.
  return "run";
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "at line 12 of the file", or before any line was read.
std::string Where(int line) {
  // Any line of 0 or less counts as before the first line.
  return line > 0 ? "at line " + std::to_string(line) + " of the file" : "before the first line of the file";
}

// An empty reason adds nothing, so no empty "()" appears.
std::string InParentheses(const std::string& reason) { return reason.empty() ? "" : " (" + reason + ")"; }

std::string Failed(const RunEnded& e) {
  std::vector<std::string> causes;
  if (e.linesGivenUp > 0) {
    causes.push_back(Plural(e.linesGivenUp, "line was", "lines were") + " given up after wrong answers from the radio");
  }
  if (e.fileChecksumErrors) causes.push_back("lines of the file have checksum errors");
  if (e.outOfStep) causes.push_back("the radio's answers fell out of step with the packets sent");
  // With no cause flagged the run still failed, so this general cause stands in. Causes are joined
  // with "; ": two lines given up plus checksum errors gives "2 lines were given up after wrong
  // answers from the radio; lines of the file have checksum errors".
  if (causes.empty()) causes.push_back("the radio did not confirm every line");
  std::string text = std::string(" The ") + RunName(e.mode) + " failed: ";
  for (std::size_t i = 0; i < causes.size(); ++i) text += (i == 0 ? "" : "; ") + causes[i];
  // A damaged file outranks the mode: even a verify with checksum errors is told to get a new
  // copy.
  if (e.fileChecksumErrors) return text + ". Get an undamaged copy of the file, then update the radio again.";
  if (e.mode == RunMode::Verify) return text + ". Update the radio again, then verify it.";
  return text + ". Verify the radio (Verify Program), or update it again.";
}

std::string CommunicationFailure(const RunEnded& e, bool radioHeard) {
  std::string text = " Communication with the radio failed " + Where(e.line);
  if (e.sends > 0) text += ", after " + Plural(e.sends, "sending", "sendings") + " of the last packet";
  text += InParentheses(e.reason) + ".";
  // With no answer at all and no line reached, the engine has already logged the link's likely
  // causes, so the setup advice is left out.
  if (!radioHeard && e.line == 0) {
    return text + " The radio never answered: the likely causes on this link are listed above.";
  }
  text += " Check that the radio is switched on, the cable, and the port or address in Settings > Setup..., then try "
          "again.";
  // Only a run other than a verify that reached a line of the file gets this warning.
  if (e.mode != RunMode::Verify && e.line > 0) text += " The radio may not work until it is updated again.";
  return text;
}

// The file check words a problem for its subject: "line 12 is longer than ...",
// "the file holds no data record ..."; reading the file names the file itself.
std::string Refusal(const RunEnded& e) {
  if (e.reason.empty()) return e.line > 0 ? " at line " + std::to_string(e.line) : "";
  if (e.line > 0) return ": line " + std::to_string(e.line) + " " + e.reason;
  // Without a line number, a reason not already starting with "the file" gets it as its subject:
  // "holds no data record" becomes ": the file holds no data record".
  return e.reason.rfind("the file", 0) == 0 ? ": " + e.reason : ": the file " + e.reason;
}

std::string Succeeded(const RunEnded& e) {
  if (e.mode == RunMode::Verify) return " The verify succeeded: the radio's flash memory matches the file.";
  // When a verify pass ran after the update, the success is stated as a match found by that pass,
  // not only as confirmed lines.
  if (e.verifyPassRan) {
    return std::string(" The ") + RunName(e.mode) +
           " succeeded: the radio's flash memory matches the file, as the verify pass after it found.";
  }
  return std::string(" The ") + RunName(e.mode) + " succeeded: the radio confirmed every line of the file.";
}

// An end this window has no words of its own for: named, and never taken for a success.
std::string OtherEnd(const RunEnded& e) {
  std::string outcome = OutcomeName(e.outcome);
  // Hyphens in the outcome's name become spaces, so a hyphenated name reads as separate words.
  std::replace(outcome.begin(), outcome.end(), '-', ' ');
  std::string text = std::string(" The ") + RunName(e.mode) + " did not succeed (" + outcome + ")" +
                     (e.reason.empty() ? "" : ": " + e.reason) + ".";
  if (e.mode == RunMode::Verify) return text + " Update the radio again, then verify it.";
  return text + " Verify the radio (Verify Program), or update it again.";
}

std::string Stopped(const RunEnded& e) {
  std::string text =
      std::string(" The ") + RunName(e.mode) + " was stopped " + Where(e.line) + InParentheses(e.reason) + ".";
  if (e.mode == RunMode::Verify) {
    return text + " A verify changes nothing in the radio; verify it again to check the whole file.";
  }
  return text + " The radio may not work until it is updated again.";
}

std::string NotConfirmed(const RunEnded& e) {
  std::string text = std::string(" The ") + RunName(e.mode) + " is not confirmed: the radio sent " +
                     Plural(e.extraAnswers, "answer", "answers") + " that no packet was waiting for (" +
                     Plural(e.sendings, "packet", "packets") + " sent, " +
                     Plural(e.answers, "answer", "answers") + " matched)";
  if (e.verifyPassRan) text += " in the verify pass that followed";
  text += ", so a line may have been confirmed by another line's answer.";
  if (e.mode == RunMode::Verify) return text + " Verify the radio again.";
  return text + " Verify the radio (Verify Program), or update it again.";
}

}  // namespace

std::string RunEndAccount(const RunEnded& e, bool radioHeard) {
  std::string text;
  switch (e.outcome) {
    case RunOutcome::Success:
      text = Succeeded(e);
      break;
    case RunOutcome::Failed:
      text = Failed(e);
      break;
    case RunOutcome::CommunicationFailure:
      text = CommunicationFailure(e, radioHeard);
      break;
    case RunOutcome::ModelMismatch:
      text = " The file is for model " + std::to_string(e.fileModel) + ", but the radio is model " +
             std::to_string(e.radioModel) + ": the " + RunName(e.mode) +
             " ended before the first line of the file. Choose the file made for your radio.";
      break;
    case RunOutcome::FileRefused:
      text = " The file was refused" + Refusal(e) +
             ". Nothing was sent to the radio. Choose the file again, or get an undamaged copy of it.";
      break;
    case RunOutcome::LinkUnavailable:
      text = std::string(" The link to the radio could not be opened") + (e.reason.empty() ? "" : ": " + e.reason) +
             ". Nothing was sent to the radio. Check the link in Settings > Setup..., then try again.";
      break;
    case RunOutcome::NotJudged:
      // A testing run never checks answers, so its wording does not suggest turning error checking
      // on.
      text = e.mode == RunMode::Testing
                 ? " A testing run does not check the radio's answers, so whether the radio took the file cannot be "
                   "judged."
                 : std::string(" Error checking was off, so whether the ") + RunName(e.mode) +
                       " worked cannot be judged. Turn error checking on, then verify the radio (Verify Program).";
      break;
    case RunOutcome::Stopped:
      text = Stopped(e);
      break;
    case RunOutcome::NotConfirmed:
      text = NotConfirmed(e);
      break;
    default:
      text = OtherEnd(e);
      break;
  }
  // Every wording starts with a space and gets its CRLF here, so the log line always ends with a
  // line end.
  return text + "\r\n";
}

}  // namespace flash::ui
