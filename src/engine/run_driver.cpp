// The run driver: the run commands, the start of a run, the line pump, the
// close of a completed run, the result dialogs and the single send path.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/flash_engine.h"
#include "engine/ruf_check.h"
#include "engine/ruf_record.h"

namespace flash {
namespace {

// The text for the mode pane of the status bar and the line written to the log when a run of a
// mode starts.
struct ModeTexts {
  const char* status;
  const char* logLine;
};

// Program and Verify have texts of their own. Every other mode, Testing and Query included, gets
// the testing texts.
ModeTexts TextsFor(RunMode mode) {
  switch (mode) {
    case RunMode::Program: return {"Program Flash", "Program Mode \r\n"};
    case RunMode::Verify: return {"Verify Flash", "Verify Mode \r\n"};
    default: return {"TESTING MODE", "TESTING MODE \r\n"};
  }
}

// Splits only at '/', so "dir/120abc.ruf" gives "120abc.ruf", and a path without a slash is
// returned whole.
std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A short fixed pause before every unit sent, so consecutive packets never
// reach the radio back to back. Lines that send nothing (comments, skipped
// records) do not pause: a file's comments cost no radio time.
// A function of its own on a 64-byte boundary: every copy of the loop runs
// the same machine code at the same place in a cache line, so its time does
// not change with the code around it (a loop that straddles a boundary can
// take twice as long).
[[gnu::noinline, gnu::aligned(64)]] void PauseBetweenPackets() {
  // volatile makes every read and write of the countdown happen, so the 50000 steps are neither
  // removed nor merged.
  volatile int countdown = 50000;
  while (countdown > 0) {
    const int left = countdown;
    countdown = left - 1;
  }
}

// What decides whether a verify pass can follow an update of this file: a
// '#G' line starts the radio's new firmware, and S-record packets are written
// in every mode.
void NoteWhatAVerifyPassNeeds(std::string_view content, FlashRun& run) {
  // Both flags are cleared before the scan, because run_ outlives a run and would otherwise keep
  // the last file's values.
  run.FileStartsRadio = false;
  run.FileHasSRecords = false;
  RufPieceReader reader(content);
  while (const auto piece = reader.Next()) {
    const std::string_view text = piece->text;
    // Only pieces that begin a physical line are looked at. The rest of a line over 254
    // characters, and lines shorter than two characters, are skipped.
    if (!piece->startsLine || text.size() < 2) continue;
    if (text[0] == '#' && text[1] == 'G') run.FileStartsRadio = true;
    // Any S-record type from 1 to 9 counts here, unlike IsDataLine, which leaves out 7. S0 does
    // not count.
    if (text[0] == 'S' && text[1] >= '1' && text[1] <= '9') run.FileHasSRecords = true;
  }
}

// Reads decimal digits up to the first non-digit: "120" gives 120, "12a" gives 12, and "abc" gives
// 0.
int LeadingNumber(const char* text) {
  int value = 0;
  for (const char* c = text; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
  return value;
}

}  // namespace

// The observer of an engine nobody watches.
static RunObserver& NoObserver() {
  // A single function-local instance, created on first use and shared by every engine.
  static RunObserver none;
  return none;
}

// observer_ starts at the shared do-nothing observer, so it is never null.
FlashEngine::FlashEngine(WindowServices& window, Clock& clock, Logs& logs, RadioLink& link)
    : window_(window), clock_(clock), logs_(logs), link_(link), observer_(&NoObserver()) {}

// Passing null detaches the host and restores the do-nothing observer.
void FlashEngine::SetObserver(RunObserver* observer) { observer_ = observer != nullptr ? observer : &NoObserver(); }

void FlashEngine::EndRun(RunEnded ended) {
  // A run is reported in the mode it was started in, whichever pass it ends in.
  ended.mode = run_.CommandMode;
  // The observer learns whether a second, verifying pass ran and why.
  ended.verifyPassRan = run_.VerifyPass;
  ended.verifyPassReason = run_.VerifyReason;
  observer_->OnRunEnded(ended);
}

// Replacing the file with an empty RufText releases the text held in memory.
FlashEngine::~FlashEngine() { CloseRufFile(); }

// A run command is enabled only when no run is busy and the state is Idle. Verify also needs
// IgnoreErrors off. The toggle and unknown ids are always enabled.
bool FlashEngine::CommandEnabled(int commandId) const {
  const bool free = run_.Busy == 0 && run_.State == RunState::Idle;
  switch (commandId) {
    case ID_UPDATE_RADIO:
    case ID_QUERY_MODE:
    case ID_TESTING_MODE: return free;
    case ID_VERIFY_PROGRAM: return free && run_.IgnoreErrors == 0;
    default: return true;
  }
}

// Returns true for every id it owns, even a disabled one, and false so that the caller handles any
// other id.
bool FlashEngine::OnCommand(int commandId) {
  switch (commandId) {
    case ID_UPDATE_RADIO:
    case ID_VERIFY_PROGRAM:
    case ID_TESTING_MODE:
    case ID_QUERY_MODE:
      if (!CommandEnabled(commandId)) return true;  // a disabled command does nothing
      if (commandId == ID_QUERY_MODE) {
        // Query only records the mode: no run is started from here.
        run_.Mode = RunMode::Query;
      } else {
        StartRunCommand(commandId == ID_UPDATE_RADIO     ? RunMode::Program
                        : commandId == ID_VERIFY_PROGRAM ? RunMode::Verify
                                                         : RunMode::Testing);
      }
      return true;
    case ID_TOGGLE_IGNORE_ERRORS:
      // Flips 1 to 0. Any other value, 0 included, becomes 1.
      run_.IgnoreErrors = run_.IgnoreErrors == 1 ? 0 : 1;
      return true;
    default:
      return false;
  }
}

void FlashEngine::StartRunCommand(RunMode mode) {
  run_.ChecksumRetries = 0;
  run_.ChecksumErrors = 0;
  run_.FailureFlag = 0;
  run_.Mode = mode;
  const ModeTexts texts = TextsFor(mode);
  logs_.SetStatus(kModePane, texts.status);
  logs_.AppendLog(texts.logLine);
  StartRun();
  // StartRun returns once the version query is sent or the run is refused, so Verify and Testing
  // clear the mode pane there, while Program keeps its text.
  if (mode != RunMode::Program) logs_.SetStatus(kModePane, "");
}

void FlashEngine::StartRun() {
  // A run that stopped (communication failure, model mismatch) left its file open.
  CloseRufFile();
  // The mode the command started in, kept apart from Mode because a verify pass switches Mode to
  // Verify.
  run_.CommandMode = run_.Mode;
  run_.VerifyPass = false;
  run_.ExtraAnswersBefore = 0;
  window_.HideSplash();
  // Cleared first, so a cancelled file choice leaves no model text from an earlier run.
  run_.FileModelText[0] = '\0';
  logs_.ClearLog();
  window_.ShowLogPane();

  run_.State = RunState::ChoosingFile;
  const auto chosen = window_.ChooseOpenFile(OpenFileRequest{
      "Select Firmware Update File",
      {{"Firmware Files(*.ruf)", "*.ruf"}, {"All Files(*.*)", "*.*"}},
      "ruf",
      "*.ruf"});
  // A cancelled choice returns to Idle without an observer event or a log entry.
  if (!chosen) {
    run_.State = RunState::Idle;
    return;
  }
  run_.State = RunState::Opening;
  const std::string& path = *chosen;

  if (run_.IgnoreErrors == 1) {
    logs_.AppendLog("\r\n *** Detected Command Line Switch to Ignore Radio Responses and Errors *** \r\n");
  }
  const std::string name = FileNameOf(path);
  // Takes at most the first three characters of the file name. "120abc.ruf" gives "120", and so
  // model 120. "7xy.ruf" gives 7.
  std::snprintf(run_.FileModelText, sizeof run_.FileModelText, "%.3s", name.c_str());
  run_.FileModel = LeadingNumber(run_.FileModelText);

  logs_.AppendLog(std::string("\r\n Flash Rom Update File - ").append(path).append("\r\n\r\n"));
  if (run_.Mode == RunMode::Verify) logs_.AppendLog(" Please be patient while your radio is being verified.");
  if (run_.Mode == RunMode::Program) logs_.AppendLog(" Please be patient while your radio is being updated.");
  logs_.AppendLog("\r\n\r\n");

  // The same starting values StartVerifyPass sets for its second pass, together with the byte
  // count and the file-error flag.
  run_.LastSegment = 0x5AA5;
  run_.Segment = 0xA55A;
  run_.ZzPending = 0;
  bytesSent_ = 0;
  fileErrorsThisRun_ = false;

  // ReadAndCheckFile reports a refusal itself, with its observer events and message box, so only
  // the state is restored here.
  if (!ReadAndCheckFile(path)) {
    run_.State = RunState::Idle;
    return;
  }

  // Timing starts once the file has been read and checked, so reading and checking are not counted
  // in ElapsedSeconds.
  run_.StartTime = clock_.NowSeconds();
  run_.LineNumber = 0;
  run_.FileLine = 0;
  ResetExchange();

  if (!link_.OpenForRun()) {
    // The text ReadAndCheckFile opened is released again. Busy is still 0, so the commands stay
    // enabled.
    CloseRufFile();
    run_.State = RunState::Idle;
    RunEnded ended;
    ended.outcome = RunOutcome::LinkUnavailable;
    ended.reason = link_.OpenFailure();
    EndRun(ended);
    return;
  }
  logs_.OpenCommsLog();
  // Busy is set only once the link is open. From here on CommandEnabled refuses new runs until
  // CloseRun, ShowFailureResult or ShowCommError clears it.
  run_.Busy = 1;
  // The rest of the run is driven by the answer to this query or by the expiry of TIMER_VERSION.
  SendVersionQuery();
}

void FlashEngine::SendVersionQuery() {
  // Set before sending, because SendToRadio records this time-out in the ledger for the packet.
  run_.ResponseTimeoutMs = kVersionTimeoutMs;
  window_.SetTimer(TIMER_VERSION, kVersionTimeoutMs);
  run_.State = RunState::VersionQuery;
  // Not a repeat, so in a checked run it goes through SendRequest's wait for a quiet link.
  SendControlPacket("?V\r", PacketKind::VersionQuery, false);
}

void FlashEngine::CloseRufFile() { run_.RufFile = RufText(); }

bool FlashEngine::ReadAndCheckFile(const std::string& path) {
  // The file is read once: what is checked is what is sent, whatever happens
  // to the file on disk during the run.
  ReadResult read = ReadRufFile(path);
  const auto refuse = [&](int line, std::string reason) {
    RunEnded ended;
    ended.outcome = RunOutcome::FileRefused;
    ended.line = line;
    ended.reason = std::move(reason);
    EndRun(ended);
  };
  if (read.status != ReadStatus::Read) {
    // The start is announced even for a file that could not be read, with 0 data lines, so every
    // refusal event follows a start event. Any status other than CannotOpen is TooLarge.
    observer_->OnRunStarted(RunStarted{run_.Mode, path, 0, run_.FileModel});
    if (read.status == ReadStatus::CannotOpen) {
      refuse(0, "the file cannot be opened");
      window_.MessageBox("Unable to open file");
      return false;
    }
    refuse(0, "the file is too large (" + std::to_string(read.size) + " bytes)");
    window_.MessageBox(TooLargeMessage(path, read.size) + "\n\nNothing has been sent to the radio.");
    return false;
  }
  if (read.byteOrderMarkDropped) {
    logs_.AppendLog(" The file begins with a byte-order mark (EF BB BF), which is not part of its first line: it "
                    "is left out.\r\n");
  }

  // The check reads the same text that will be sent, and its count of data lines becomes the
  // progress total.
  const RufFileCheck check = CheckRufText(read.content);
  run_.LinesTotal = check.dataLines;
  observer_->OnRunStarted(RunStarted{run_.Mode, path, run_.LinesTotal, run_.FileModel});
  char count[64];
  std::snprintf(count, sizeof count, " %d total data lines in file.", run_.LinesTotal);
  logs_.AppendLog(count);
  logs_.AppendLog("\r\n");

  // RefusalsFor decides which problems stop a run of this mode. AcceptMissingEndRecord is passed
  // so that a missing end record can be let through.
  const std::vector<FileProblemLine> refused = RefusalsFor(check, run_.Mode, run_.AcceptMissingEndRecord);
  if (refused.empty()) {
    // The flags are taken before the text is moved into RufFile, after which read.content no
    // longer holds it.
    NoteWhatAVerifyPassNeeds(read.content, run_);
    run_.RufFile.Open(std::move(read.content));
    return true;
  }

  // True when every refusal is of that kind. refused is not empty here, so the test is never true
  // by default.
  const auto allOf = [&refused](FileProblem kind) {
    return std::all_of(refused.begin(), refused.end(),
                       [kind](const FileProblemLine& problem) { return problem.kind == kind; });
  };
  // When every problem only means the file cannot be verified, the wording does not call the file
  // damaged.
  const bool onlyNotVerifiable = allOf(FileProblem::NotVerifiable);
  const auto where = [](const FileProblemLine& problem) {
    return problem.line == 0 ? std::string("the file") : "line " + std::to_string(problem.line) + " of the file";
  };
  logs_.AppendLog(onlyNotVerifiable ? "\r\n The file cannot be verified, so nothing has been sent to the radio:\r\n"
                                    : "\r\n The file is damaged, so nothing has been sent to the radio:\r\n");
  for (const FileProblemLine& problem : refused) {
    // Capitalised for the log, whereas where() gives the lower-case form used inside the message.
    const std::string subject = problem.line == 0 ? "The file" : "Line " + std::to_string(problem.line);
    logs_.AppendLog(" " + subject + " " + problem.problem + "\r\n");
  }
  const char* run = run_.Mode == RunMode::Verify ? "verify" : "update";
  // The message names only the first problem and adds the count when there are more.
  std::string message = std::string("The ") + run + " was not started: " + where(refused.front()) + " " +
                        refused.front().problem + ".";
  if (refused.size() > 1) {
    message += "\n\n" + std::to_string(refused.size()) + " problems were found; the log lists them all.";
  }
  if (onlyNotVerifiable) {
    message += "\n\nNothing has been sent to the radio. To be sure of the radio's flash, verify it with the Intel "
               "HEX form of the same firmware, or update it again.";
  } else {
    message += "\n\nNothing has been sent to the radio. Get an undamaged copy of the file and try again.";
  }
  // The --force hint is given only when every problem is a missing end record.
  if (allOf(FileProblem::NoEndRecord)) {
    message += " If you are sure the file is complete, the command-line updater's --force option accepts it.";
  }
  // The refusal event carries the first problem and goes out before the modal message box.
  refuse(refused.front().line, refused.front().problem);
  window_.MessageBox(message);
  return false;
}

// Clears the retry, resend and hold state and the reply ledger. A run start, an identify and a
// verify pass each begin with it.
void FlashEngine::ResetExchange() {
  run_.TimeoutRetries = 0;
  run_.ResendPending = 0;
  run_.LineReadThisRun = false;
  run_.AnswerHeardThisRun = false;
  run_.Holding = false;
  ledger_.Reset();
}

// Identify always checks answers. Otherwise answers are checked unless the mode is Testing or
// IgnoreErrors is 1. This decides the ledger bookkeeping, the draining and whether a pass is
// judged.
bool FlashEngine::ChecksReplies() const {
  return identifying_ || (run_.Mode != RunMode::Testing && run_.IgnoreErrors != 1);
}

void FlashEngine::Identify(const std::string& file) {
  // Ignored while a run is busy or not Idle.
  if (run_.Busy != 0 || run_.State != RunState::Idle) return;
  CloseRufFile();
  identifying_ = true;
  if (file.empty()) {
    // The observer is given max(-1, 0), so a query without a file reports model 0.
    run_.FileModel = -1;  // no file: no model to match
  } else {
    std::snprintf(run_.FileModelText, sizeof run_.FileModelText, "%.3s", FileNameOf(file).c_str());
    run_.FileModel = LeadingNumber(run_.FileModelText);
  }
  observer_->OnRunStarted(RunStarted{RunMode::Query, file, 0, std::max(run_.FileModel, 0)});
  run_.ZzPending = 0;
  ResetExchange();
  if (!link_.OpenForRun()) {
    // identifying_ is cleared so ChecksReplies is no longer forced on. The event goes straight to
    // the observer, since EndRun would take its mode from CommandMode.
    identifying_ = false;
    RunEnded ended;
    ended.outcome = RunOutcome::LinkUnavailable;
    ended.mode = RunMode::Query;
    ended.reason = link_.OpenFailure();
    observer_->OnRunEnded(ended);
    return;
  }
  run_.Busy = 1;
  SendVersionQuery();
}

void FlashEngine::EndIdentify(RunOutcome outcome, std::string reason) {
  // StopRun returns to Idle and kills the timers. Busy, identifying_ and the link are cleared
  // after it.
  StopRun();
  run_.Busy = 0;
  identifying_ = false;
  link_.CloseForRun();
  RunEnded ended;
  ended.outcome = outcome;
  ended.mode = RunMode::Query;
  ended.reason = std::move(reason);
  observer_->OnRunEnded(ended);
}

LineResult FlashEngine::PumpLines() {
  if (!RunActive() || run_.State == RunState::Draining) return LineResult::WaitForRadio;  // nothing late resumes an ended run
  LineResult result = LineResult::NextLine;
  while (result == LineResult::NextLine) result = ProcessLine();
  if (result == LineResult::WaitForRadio) return result;

  if (ChecksReplies()) {
    // Answers to the last packets may still be on their way: listen until the
    // link has been quiet, so that one nothing asked for is seen.
    run_.State = RunState::Draining;
    // HoldStartMs now marks the start of the quiet period being waited for.
    run_.HoldStartMs = clock_.MonotonicMs();
    StopReplyTimer();
    ReviewWaits();
    // ReviewWaits may end the run at once. The state is then Idle and the end of the file is
    // reported.
    return run_.State == RunState::Idle ? LineResult::EndOfFile : LineResult::WaitForRadio;
  }
  FinishRun();
  return LineResult::EndOfFile;
}

// Checked in this order: NotJudged for an unchecked pass, Failed for the failure flag or any
// checksum error, NotConfirmed when the ledger is not exact, and Success otherwise. For example,
// one checksum error with an exact ledger gives Failed.
RunOutcome FlashEngine::PassOutcome() const {
  if (!ChecksReplies()) return RunOutcome::NotJudged;
  if (run_.FailureFlag == 1 || run_.ChecksumErrors > 0) return RunOutcome::Failed;
  if (!ledger_.Exact()) return RunOutcome::NotConfirmed;
  return RunOutcome::Success;
}

void FlashEngine::FinishRun() {
  run_.State = RunState::Ending;
  window_.KillTimer(TIMER_SETTLE);
  logs_.SetStatus(kProgressPane, "");
  run_.EndTime = clock_.NowSeconds();
  // Whole seconds, with the fraction cut off by the cast.
  run_.ElapsedSeconds = static_cast<int>(run_.EndTime - run_.StartTime);
  observer_->OnProgress(RunProgress{run_.LineNumber, run_.LinesTotal, bytesSent_});
  const RunOutcome outcome = PassOutcome();
  const ReplyLedger::Counts books = ledger_.Totals();
  if (ChecksReplies()) {
    char text[192];
    std::snprintf(text, sizeof text, " Packets sent %d, answers matched %d, extra answers %d, presumed lost %d",
                  books.sendings, books.answers, books.extras, books.presumedLost);
    logs_.TraceNote("reply check", text);
    if (books.extras > 0) {
      logs_.TraceNote("reply check", " An answer came that no packet was waiting for: a line may have been "
                                     "confirmed by another line's answer, so this pass is not confirmed");
    }
  }
  char text[192];
  std::snprintf(text, sizeof text, "%d Lines Processed in %d Seconds\r\n", run_.LinesTotal, run_.ElapsedSeconds);
  logs_.AppendLog(text);
  std::snprintf(text, sizeof text, "%d Checksum Errors Encountered. Total time %d Seconds", run_.ChecksumErrors,
                run_.ElapsedSeconds);
  logs_.TraceNote("End of Processing", text);
  std::snprintf(text, sizeof text, "FailureFlag=%d Total Errors=%d", run_.FailureFlag, run_.ChecksumErrors);
  logs_.TraceNote("END OF ACTION", text);
  StopReplyTimer();
  // When a verify pass starts, the run goes on over the same link, and nothing is reported or
  // closed yet.
  if (StartVerifyPass(outcome)) return;

  RunEnded ended;
  ended.outcome = outcome;
  if (outcome == RunOutcome::Failed) {
    // The count of lines given up and the file-error flag are reported only for a failed pass.
    ended.linesGivenUp = run_.ChecksumErrors;
    ended.fileChecksumErrors = fileErrorsThisRun_;
  }
  if (ChecksReplies()) {
    ended.outOfStep = books.extras > 0;
    ended.sendings = books.sendings;
    ended.answers = books.answers;
    ended.extraAnswers = books.extras;
  }
  // The run's verdict is shown for the mode it was started in.
  if (run_.VerifyPass && run_.CommandMode == RunMode::Program) logs_.SetStatus(kModePane, TextsFor(RunMode::Program).status);
  // Mode is restored so that the result dialogs match the command: a Program run whose verify pass
  // ran still shows the update dialogs.
  run_.Mode = run_.CommandMode;
  // The event while comms.txt is still open, and before the modal dialog, so
  // that a host can add its own account to both.
  EndRun(ended);
  CloseRun();
  if (outcome == RunOutcome::Failed || outcome == RunOutcome::NotConfirmed) {
    ShowFailureResult();
  } else {
    ShowSuccessResult();
  }
  // Set to Idle only if the state is still Ending after the dialog. Any other state set meanwhile
  // is left as it is.
  if (run_.State == RunState::Ending) run_.State = RunState::Idle;
}

bool FlashEngine::StartVerifyPass(RunOutcome passOutcome) {
  // Only a checked pass that did not fail, and only once: a verify pass decides.
  if (!ChecksReplies() || run_.VerifyPass) return false;
  // Testing and Query runs never get a verify pass.
  if (run_.Mode != RunMode::Program && run_.Mode != RunMode::Verify) return false;
  const bool notConfirmed = passOutcome == RunOutcome::NotConfirmed;
  // A pass runs when a successful Program pass has VerifyAfter set to Always, or when any pass is
  // not confirmed and VerifyAfter is not Never. A Failed pass never gets one.
  const bool asked = passOutcome == RunOutcome::Success && run_.Mode == RunMode::Program &&
                     run_.VerifyAfter == VerifyAfterUpdate::Always;
  if (!(asked || (notConfirmed && run_.VerifyAfter != VerifyAfterUpdate::Never))) return false;
  const char* why = nullptr;
  // A '#G' line blocks the pass only after a Program pass. S-records block it after a pass of
  // either mode.
  if (run_.Mode == RunMode::Program && run_.FileStartsRadio) {
    why = "the file starts the radio's new firmware (a '#G' line), so the radio can no longer be asked to compare";
  } else if (run_.FileHasSRecords) {
    why = "the radio writes S-record packets in every mode: only Intel HEX files can be verified";
  }
  if (why != nullptr) {
    logs_.AppendLog(std::string(" The ") + (run_.Mode == RunMode::Verify ? "verify" : "update") +
                    " is not verified afterwards: " + why + ".\r\n");
    logs_.TraceNote("verify pass", std::string(" Not made: ") + why);
    return false;
  }

  run_.VerifyPass = true;
  run_.VerifyReason = notConfirmed ? VerifyPassReason::NotConfirmed : VerifyPassReason::Asked;
  // The first pass's extra answers are added up before ResetExchange clears the ledger.
  run_.ExtraAnswersBefore += ledger_.Totals().extras;
  logs_.AppendLog(notConfirmed ? "\r\n Not every answer of the radio could be matched to a packet sent, so the radio "
                                 "is now verified against the same file to decide.\r\n"
                               : "\r\n Verify after update: the radio is now verified against the same file.\r\n");
  logs_.TraceNote("verify pass", notConfirmed ? " The pass before is not confirmed: verifying the same file"
                                              : " Verify after update: verifying the same file");
  // A pass of its own over the same snapshot, on the link already open.
  run_.Mode = RunMode::Verify;
  run_.ChecksumRetries = 0;
  run_.ChecksumErrors = 0;
  run_.FailureFlag = 0;
  run_.LastSegment = 0x5AA5;
  run_.Segment = 0xA55A;
  run_.ZzPending = 0;
  run_.LineNumber = 0;
  run_.FileLine = 0;
  run_.StartTime = clock_.NowSeconds();
  fileErrorsThisRun_ = false;
  bytesSent_ = 0;
  run_.RufFile.Rewind();
  ResetExchange();
  logs_.SetStatus(kModePane, "Verify Flash");
  observer_->OnVerifyPassStarted(VerifyPassStarted{run_.VerifyReason, run_.LinesTotal});
  // The pass starts over with the version query, like a new run.
  SendVersionQuery();
  return true;
}

// Frees the run: Busy, comms log, timers, file text and link. The log lines go to the main log
// after the comms log is closed.
void FlashEngine::CloseRun() {
  run_.Busy = 0;
  logs_.CloseCommsLog();
  StopReplyTimer();
  window_.KillTimer(TIMER_VERSION);  // nothing of the run is left running
  window_.KillTimer(TIMER_SETTLE);
  logs_.AppendLog(" Close Communications Port\r\n");
  CloseRufFile();
  logs_.AppendLog(" Close File\r\n");
  run_.Busy = 0;
  link_.CloseForRun();
}

void FlashEngine::StopRun() {
  // Stops timers and holding only. Busy, the file text and the link are left to the caller.
  run_.State = RunState::Idle;
  if (run_.VerifyPass) run_.Mode = run_.CommandMode;  // a verify pass ends as the run it belongs to
  run_.Holding = false;
  StopReplyTimer();
  window_.KillTimer(TIMER_VERSION);
  window_.KillTimer(TIMER_SETTLE);
}

void FlashEngine::ShowSuccessResult() {
  // The flag makes a second call while the dialog is open show nothing. A Testing or Query mode
  // without IgnoreErrors shows no dialog at all.
  if (run_.ResultDialogOpen != 0) return;
  run_.ResultDialogOpen = 1;
  logs_.SetStatus(kProgressPane, "");
  if (run_.IgnoreErrors == 1) {
    window_.ShowDialog(IDD_NOT_JUDGED);
  } else if (run_.Mode == RunMode::Program) {
    window_.ShowDialog(IDD_UPDATE_SUCCESS);
  } else if (run_.Mode == RunMode::Verify) {
    window_.ShowDialog(IDD_VERIFY_SUCCESS);
  }
  run_.ResultDialogOpen = 0;
}

void FlashEngine::ShowFailureResult() {
  // Same guard as ShowSuccessResult. Busy is cleared here after the judged dialogs.
  if (run_.ResultDialogOpen != 0) return;
  run_.ResultDialogOpen = 1;
  logs_.SetStatus(kProgressPane, "");
  if (run_.IgnoreErrors == 1) {
    window_.ShowDialog(IDD_NOT_JUDGED);
    run_.ResultDialogOpen = 0;
    return;
  }
  if (run_.Mode == RunMode::Program) {
    window_.ShowDialog(IDD_UPDATE_FAILED);
  } else if (run_.Mode == RunMode::Verify) {
    window_.ShowDialog(IDD_VERIFY_FAILED);
  }
  run_.ResultDialogOpen = 0;
  run_.Busy = 0;
}

void FlashEngine::ShowCommError() {
  // The run is over: replies and expiries while the dialog is up change nothing.
  StopRun();
  logs_.SetStatus(kProgressPane, "");
  window_.WarningBeep();
  window_.ShowDialog(IDD_COMM_ERROR);
  // Busy is cleared only once the dialog returns, so run commands stay disabled while it is shown.
  run_.Busy = 0;
  logs_.SetStatus(kProgressPane, "");
}

// Every byte sent goes through here: pause, count, trace, reply timer, ledger, then the link.
void FlashEngine::SendToRadio(const std::uint8_t* data, std::size_t length) {
  PauseBetweenPackets();
  bytesSent_ += length;
  logs_.TraceSentBytes(data, length);
  // The reply timer is armed before the bytes go out, so no answer can arrive before it runs.
  ArmReplyTimer();
  // Into the books before the bytes go: an answer can only follow them.
  if (ChecksReplies()) {
    ledger_.Sent(sendingKind_, sendingEcho_, sendingRepeat_, run_.ResponseTimeoutMs, clock_.MonotonicMs());
  }
  link_.Transmit(data, length);
}

void FlashEngine::SendRequest(PacketKind kind, const std::uint8_t* data, std::size_t length, bool repeat) {
  // Repeats and unchecked passes go out at once. Only a new packet of a checked pass may be held.
  if (!ChecksReplies() || repeat) {
    Transmit(kind, data, length, repeat);
    return;
  }
  const std::int64_t now = clock_.MonotonicMs();
  // The ledger gives how long an answer to an earlier packet could still arrive. 0 means the
  // packet can go now.
  const std::int64_t wait = ledger_.WaitBefore(now, now);
  if (wait == 0) {
    Transmit(kind, data, length, false);
    return;
  }
  // An answer may still be on its way that could pass for this packet's.
  run_.Holding = true;
  run_.HoldStartMs = now;
  // The copy is cut to the size of HeldPacket.
  run_.HeldLength = std::min(length, sizeof run_.HeldPacket);
  std::memcpy(run_.HeldPacket, data, run_.HeldLength);
  sendingKind_ = kind;
  StopReplyTimer();  // the packet before is done with: its time-out must not repeat it
  // The settle timer fires after the wait, in milliseconds.
  window_.SetTimer(TIMER_SETTLE, static_cast<int>(wait));
  logs_.TraceNote("reply check", std::string(" ")
                                     .append(DescribeKind(kind))
                                     .append(" waits for the link to be quiet: ")
                                     .append(ledger_.HoldReason()));
}

void FlashEngine::Transmit(PacketKind kind, const std::uint8_t* data, std::size_t length, bool repeat) {
  // Kind, echo and repeat are kept for SendToRadio to enter into the ledger.
  sendingKind_ = kind;
  // A record's packet ends with its checksum and the carriage return.
  sendingEcho_ = kind == PacketKind::Record && length >= 2 ? data[length - 2] : 0;
  sendingRepeat_ = repeat;
  SendToRadio(data, length);
}

void FlashEngine::SendText(std::string_view text) {
  // Free text goes straight to Transmit as a Text packet, without SendRequest's wait and never as
  // a repeat.
  Transmit(PacketKind::Text, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
}

void FlashEngine::SendControlPacket(std::string_view packet, PacketKind kind, bool repeat) {
  // The packet is copied into the run state, cut to the buffer's size, and sent from that copy,
  // with its kind kept in lastControlKind_.
  run_.LastControlLength = std::min(packet.size(), sizeof run_.LastControlPacket);
  std::memcpy(run_.LastControlPacket, packet.data(), run_.LastControlLength);
  lastControlKind_ = kind;
  SendRequest(kind, run_.LastControlPacket, run_.LastControlLength, repeat);
}

}  // namespace flash
