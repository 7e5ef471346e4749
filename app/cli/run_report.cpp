/*
 * Two RunObservers that take the same run events: ConsoleReport hands them to the ConsoleWindow
 * and keeps the run's end for the command to read, while JsonEvents writes each as one flushed
 * JSON line. JsonEvents paces progress lines to ten a second by holding back the newest one it
 * skips, and writes that held line before a verify pass starts and before the run's end, so the
 * last counts always appear. The errorChecking and commsLog fields appear only after SetRunFacts
 * has been called, so it has to come before the run's first event for the started line to carry
 * them.
 */
#include "cli/run_report.h"

#include <cstdio>
#include <string>

#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

// The least gap between two written progress lines is 1.0 / 10 = 0.1 seconds.
constexpr double kProgressLinesPerSecond = 10.0;

const char* RepeatReasonName(RepeatReason reason) {
  // Any reason other than TimeOut is named wrong-echo.
  return reason == RepeatReason::TimeOut ? "time-out" : "wrong-echo";
}

}  // namespace

const char* ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::Program: return "update";
    case RunMode::Verify: return "verify";
    case RunMode::Testing: return "testing";
    case RunMode::Query: return "query";
  }
  return "unknown";
}

void ConsoleReport::OnRadioIdentified(const RadioIdentified& event) {
  // An unknown radio still gets a line; code 999 with no name shows as "model 999 (not a model
  // this updater knows)".
  window_.ShowRadio(event.modelName.empty() ? "model " + std::to_string(event.modelCode) + " (not a model this "
                                                                                          "updater knows)"
                                            : event.modelName);
}

void ConsoleReport::OnProgress(const RunProgress& event) {
  window_.ShowProgress(LineProgress{event.linesProcessed, event.linesTotal});
}

void ConsoleReport::OnPacketRepeated(const PacketRepeated& event) {
  // The console shows repeats and ignored replies only when verbose; JsonEvents writes them every
  // time.
  if (!verbose_) return;
  const std::string what = event.line == 0 ? std::string("the version query or acknowledge")
                                           : "line " + std::to_string(event.line);
  window_.ShowNote("Sent again: " + what + " (" +
                   (event.reason == RepeatReason::TimeOut ? "no answer in time" : "wrong echo") + "), sending " +
                   std::to_string(event.sends));
}

void ConsoleReport::OnReplyIgnored(const ReplyIgnored& event) {
  if (!verbose_) return;
  window_.ShowNote(std::string("Moved nothing (") + IgnoredReasonName(event.reason) + "): " + event.reply);
}

void ConsoleReport::OnVerifyPassStarted(const VerifyPassStarted&) {
  // The verify pass has a progress of its own, from the first line.
  window_.EndProgress();
}

void ConsoleReport::OnRunEnded(const RunEnded& event) {
  // ended_ is set only here, so Ended() stays empty until a run ends.
  window_.EndProgress();
  ended_ = event;
}

JsonEvents::JsonEvents(std::ostream& out, std::function<double()> seconds, std::function<LinkHealthFigures()> health,
                       bool writesEnd)
    : out_(out), seconds_(std::move(seconds)), health_(std::move(health)), writesEnd_(writesEnd) {}

void JsonEvents::SetRunFacts(bool errorChecking, std::function<std::string()> openCommsLog) {
  errorChecking_ = errorChecking;
  openCommsLog_ = std::move(openCommsLog);
}

void JsonEvents::AddRunFacts(JsonObject& object) const {
  // An empty errorChecking_ means SetRunFacts was not called, and the field is left out.
  if (errorChecking_) object.Flag("errorChecking", *errorChecking_);
}

void JsonEvents::Line(const JsonObject& object) {
  // Flushed after every line so a script reading a pipe sees each event when it happens, not when
  // a buffer fills.
  out_ << object.Close() << '\n';
  out_.flush();
}

void JsonEvents::OnRunStarted(const RunStarted& e) {
  // Decides for the rest of the run whether the identified line carries matchesFile.
  fileGiven_ = !e.file.empty();
  JsonObject object = JsonObject::WithSchema();
  object.Text("event", "started").Text("mode", ModeName(e.mode)).TextIfKnown("file", e.file);
  // A query counts no lines, and a name without a leading number gives no model.
  if (e.mode != RunMode::Query) object.Number("linesTotal", e.linesTotal);
  // A model of 0 means the file's name had no leading digits, so the field is left out.
  if (e.fileModel > 0) object.Number("fileModel", e.fileModel);
  AddRunFacts(object);
  Line(object);
}

void JsonEvents::OnRadioIdentified(const RadioIdentified& e) {
  JsonObject object = JsonObject::WithSchema();
  object.Text("event", "identified").Number("model", e.modelCode).TextIfKnown("name", e.modelName);
  object.Number("dspVersion", e.dspVersion);
  if (fileGiven_) object.Flag("matchesFile", e.matchesFile);
  Line(object);
}

void JsonEvents::WriteProgress(const RunProgress& e) {
  const LineProgress progress{e.linesProcessed, e.linesTotal};
  Line(JsonObject::WithSchema()
           .Text("event", "progress")
           .Number("lines", LinesShown(progress))
           .Number("linesTotal", e.linesTotal)
           .Number("bytesSent", static_cast<std::int64_t>(e.bytesSent)));
}

void JsonEvents::OnProgress(const RunProgress& e) {
  const double now = seconds_();
  // The first progress is always written, because lastProgressAt_ starts empty. Written at 5.00 s,
  // an event at 5.04 s is only 0.04 s later and is held; one at 5.12 s is written and drops the
  // held one, so at most one event waits.
  if (lastProgressAt_ && now - *lastProgressAt_ < 1.0 / kProgressLinesPerSecond) {
    unwritten_ = e;
    return;
  }
  // The gap is measured from the last written line, not the last event received.
  lastProgressAt_ = now;
  unwritten_.reset();
  WriteProgress(e);
}

void JsonEvents::OnPacketRepeated(const PacketRepeated& e) {
  Line(JsonObject::WithSchema()
           .Text("event", "repeated")
           .Number("line", e.line)
           .Text("reason", RepeatReasonName(e.reason))
           .Number("sends", e.sends));
}

void JsonEvents::OnReplyIgnored(const ReplyIgnored& e) {
  Line(JsonObject::WithSchema().Text("event", "ignored").Text("reason", IgnoredReasonName(e.reason)).Text("reply",
                                                                                                          e.reply));
}

void JsonEvents::OnLinkLost(const LinkLost& e) {
  Line(JsonObject::WithSchema().Text("event", "link-lost").Text("reason", e.reason));
}

void JsonEvents::OnVerifyPassStarted(const VerifyPassStarted& e) {
  // The held progress is written here because the pass's progress counts from 0 again, and the
  // pass's first event would otherwise replace it.
  if (unwritten_) WriteProgress(*unwritten_);
  unwritten_.reset();
  JsonObject line = JsonObject::WithSchema();
  line.Text("event", "verify-pass").Text("reason", VerifyPassReasonName(e.reason)).Number("linesTotal", e.linesTotal);
  Line(line);
}

void JsonEvents::OnRunEnded(const RunEnded& e) {
  // The last progress is never held back.
  if (unwritten_) WriteProgress(*unwritten_);
  unwritten_.reset();
  // The held progress above is written even when the program writes its own last line.
  if (!writesEnd_) return;
  JsonObject line = JsonObject::WithSchema();
  line.Text("event", "ended")
      .Text("outcome", OutcomeName(e.outcome))
      .Number("exitStatus", ToInt(ExitStatusFor(e.outcome)))
      .Text("mode", ModeName(e.mode));
  // Each outcome adds the figures that explain it; outcomes not listed add none.
  switch (e.outcome) {
    case RunOutcome::Failed:
      line.Number("linesGivenUp", e.linesGivenUp)
          .Flag("fileChecksumErrors", e.fileChecksumErrors)
          .Flag("outOfStep", e.outOfStep);
      break;
    case RunOutcome::NotConfirmed:
      line.Number("sendings", e.sendings).Number("answers", e.answers).Number("extraAnswers", e.extraAnswers);
      break;
    case RunOutcome::CommunicationFailure:
      if (e.line > 0) line.Number("line", e.line);
      line.Number("sends", e.sends);
      break;
    case RunOutcome::ModelMismatch:
      line.Number("fileModel", e.fileModel).Number("radioModel", e.radioModel);
      break;
    case RunOutcome::FileRefused:
    case RunOutcome::Stopped:
      if (e.line > 0) line.Number("line", e.line);
      break;
    default:
      break;
  }
  line.TextIfKnown("reason", e.reason);
  if (e.verifyPassRan) line.Text("verifyPass", VerifyPassReasonName(e.verifyPassReason));
  AddRunFacts(line);
  // The run's log is known once it was written (not for a file refused or a link that did not open).
  if (openCommsLog_) line.TextIfKnown("commsLog", openCommsLog_());
  // The link's figures are read once, at the end, and nested as an object of their own.
  const LinkHealthFigures h = health_();
  JsonObject health;
  health.Number("answers", h.answers);
  // Round trips are known only once something was answered.
  if (h.answers > 0) health.Number("roundTripMedianMs", h.medianRoundTripMs).Number("roundTripMaxMs", h.maxRoundTripMs);
  health.Number("repeatsForTimeOut", h.repeatsForTimeOut)
      .Number("repeatsForWrongEcho", h.repeatsForWrongEcho)
      .Number("repliesIgnored", h.Ignored());
  // Raw puts the closed health object in as a value rather than as quoted text.
  line.Raw("health", health.Close());
  Line(line);
}

}  // namespace flash::cli
