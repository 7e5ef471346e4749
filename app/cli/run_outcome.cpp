/*
 * Turns how a run ended into the process's exit status, into the few words of its last printed
 * line, and into the help's table of statuses. ExitStatusFor maps each RunOutcome to one status.
 * DescribeExitStatus words some statuses differently for a verify run than for an update.
 * ExitStatusTable is plain text, so a new status needs a row there as well as a case in both
 * switches.
 */
#include "cli/run_outcome.h"


namespace flash::cli {
// No outcome maps to Usage or to CommFailure's neighbours by chance; each case names its status,
// and Usage is never produced here.
ExitStatus ExitStatusFor(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Success: return ExitStatus::Success;
    case RunOutcome::Failed: return ExitStatus::RunFailed;
    case RunOutcome::CommunicationFailure: return ExitStatus::CommFailure;
    case RunOutcome::ModelMismatch: return ExitStatus::ModelMismatch;
    case RunOutcome::FileRefused: return ExitStatus::FileUnusable;
    case RunOutcome::LinkUnavailable: return ExitStatus::LinkUnavailable;
    case RunOutcome::NotJudged: return ExitStatus::NotJudged;
    case RunOutcome::Stopped: return ExitStatus::Interrupted;
    case RunOutcome::NotConfirmed: return ExitStatus::NotConfirmed;
  }
  // Reached only for a value outside the enum's cases, such as one cast from an integer; such a
  // run is reported as failed rather than falling off the end of the function.
  return ExitStatus::RunFailed;
}

std::string DescribeExitStatus(ExitStatus status, bool verifying) {
  // Fills the generic sentences, so RunFailed reads "the update failed" or "the verify failed".
  const std::string run = verifying ? "verify" : "update";
  switch (status) {
    case ExitStatus::Success:
      return verifying ? "the radio's flash memory matches the file" : "the update succeeded";
    case ExitStatus::RunFailed: return "the " + run + " failed";
    case ExitStatus::CommFailure: return "communication with the radio failed";
    case ExitStatus::ModelMismatch: return "the file is not for this radio's model";
    case ExitStatus::FileUnusable: return "the file cannot be used";
    case ExitStatus::LinkUnavailable: return "the link to the radio could not be opened";
    case ExitStatus::NotJudged:
      return "the file was sent, but success cannot be judged because error checking was off";
    case ExitStatus::NotConfirmed:
      // The advice differs by run: a verify run is told to verify again, an update is offered a
      // verify of the same file or a fresh update.
      return "the " + run + " is not confirmed: the radio sent an answer that no packet was waiting for, so a "
             "line may have been confirmed by another line's answer; " +
             (verifying ? "verify the radio again" : "verify the radio (verify FILE), or update it again");
    case ExitStatus::Usage: return "bad usage";
    case ExitStatus::Interrupted:
      // Only the update wording warns that the radio may not work.
      return verifying ? "interrupted: the verify did not finish"
                       : "interrupted: the update did not finish, and the radio may not work until it is "
                         "updated again";
  }
  // Same fallback as in ExitStatusFor, for a status outside the enum's cases.
  return "unknown";
}

std::string ExitStatusTable() {
  // The numbers in the left column are the ExitStatus enum's values and must change with them.
  return "  0    the update or verify succeeded (check: the file is sound)\n"
         "  1    the update or verify failed: the radio did not take or match the file\n"
         "  2    communication with the radio failed\n"
         "  3    the file is for a different radio model\n"
         "  4    the file cannot be used: missing, unreadable, or damaged (report: the\n"
         "       archive cannot be written)\n"
         "  5    the link to the radio (serial port or UDP socket) could not be opened\n"
         "  6    the file was sent with error checking off: success cannot be judged\n"
         "  7    not confirmed: the radio sent an answer no packet was waiting for, so\n"
         "       success cannot be claimed (a verify pass could not decide it)\n"
         "  64   bad usage (also: verify with error checking off)\n"
         "  130  interrupted before the run ended\n";
}

}  // namespace flash::cli
