#include "cli/run_report.h"

#include <cstdio>
#include <string>

#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

constexpr double kProgressLinesPerSecond = 10.0;

// The length of the UTF-8 sequence that starts at text[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  if (byte >= 0xC2 && byte <= 0xDF) length = 2;
  else if (byte >= 0xE0 && byte <= 0xEF) length = 3;
  else if (byte >= 0xF0 && byte <= 0xF4) length = 4;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

const char* RepeatReasonName(RepeatReason reason) {
  return reason == RepeatReason::TimeOut ? "time-out" : "wrong-echo";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': json += "\\\""; continue;
      case '\\': json += "\\\\"; continue;
      case '\r': json += "\\r"; continue;
      case '\n': json += "\\n"; continue;
      case '\t': json += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else if (byte < 0x80) {
      json.push_back(c);
    } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
      json.append(text.substr(i, length));
      i += length - 1;
    } else {
      json += "\\ufffd";
    }
  }
  return json + "\"";
}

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
  window_.ShowRadio(event.modelName.empty() ? "model " + std::to_string(event.modelCode) + " (not a model this "
                                                                                          "updater knows)"
                                            : event.modelName);
}

void ConsoleReport::OnProgress(const RunProgress& event) {
  window_.ShowProgress(LineProgress{event.linesProcessed, event.linesTotal});
}

void ConsoleReport::OnVerifyPassStarted(const VerifyPassStarted&) {
  // The verify pass has a progress of its own, from the first line.
  window_.EndProgress();
}

void ConsoleReport::OnRunEnded(const RunEnded& event) {
  window_.EndProgress();
  ended_ = event;
}

JsonEvents::JsonEvents(std::ostream& out, std::function<double()> seconds, std::function<LinkHealthFigures()> health,
                       bool writesEnd)
    : out_(out), seconds_(std::move(seconds)), health_(std::move(health)), writesEnd_(writesEnd) {}

void JsonEvents::Line(const std::string& object) {
  out_ << object << '\n';
  out_.flush();
}

void JsonEvents::OnRunStarted(const RunStarted& e) {
  Line(std::string("{\"event\":\"started\",\"mode\":\"") + ModeName(e.mode) + "\",\"file\":" + JsonString(e.file) +
       ",\"linesTotal\":" + std::to_string(e.linesTotal) + ",\"fileModel\":" + std::to_string(e.fileModel) + "}");
}

void JsonEvents::OnRadioIdentified(const RadioIdentified& e) {
  Line("{\"event\":\"identified\",\"model\":" + std::to_string(e.modelCode) + ",\"name\":" + JsonString(e.modelName) +
       ",\"dspVersion\":" + std::to_string(e.dspVersion) + ",\"matchesFile\":" + (e.matchesFile ? "true" : "false") +
       "}");
}

void JsonEvents::WriteProgress(const RunProgress& e) {
  Line("{\"event\":\"progress\",\"lines\":" + std::to_string(e.linesProcessed) + ",\"linesTotal\":" +
       std::to_string(e.linesTotal) + ",\"bytesSent\":" + std::to_string(e.bytesSent) + "}");
}

void JsonEvents::OnProgress(const RunProgress& e) {
  const double now = seconds_();
  if (lastProgressAt_ && now - *lastProgressAt_ < 1.0 / kProgressLinesPerSecond) {
    unwritten_ = e;
    return;
  }
  lastProgressAt_ = now;
  unwritten_.reset();
  WriteProgress(e);
}

void JsonEvents::OnPacketRepeated(const PacketRepeated& e) {
  Line("{\"event\":\"repeated\",\"line\":" + std::to_string(e.line) + ",\"reason\":\"" + RepeatReasonName(e.reason) +
       "\",\"sends\":" + std::to_string(e.sends) + "}");
}

void JsonEvents::OnReplyIgnored(const ReplyIgnored& e) {
  Line(std::string("{\"event\":\"ignored\",\"reason\":\"") + IgnoredReasonName(e.reason) + "\",\"reply\":" +
       JsonString(e.reply) + "}");
}

void JsonEvents::OnLinkLost(const LinkLost& e) {
  Line("{\"event\":\"link-lost\",\"reason\":" + JsonString(e.reason) + "}");
}

void JsonEvents::OnVerifyPassStarted(const VerifyPassStarted& e) {
  if (unwritten_) WriteProgress(*unwritten_);
  unwritten_.reset();
  Line(std::string("{\"event\":\"verify-pass\",\"reason\":\"") + VerifyPassReasonName(e.reason) +
       "\",\"linesTotal\":" + std::to_string(e.linesTotal) + "}");
}

void JsonEvents::OnRunEnded(const RunEnded& e) {
  // The last progress is never held back.
  if (unwritten_) WriteProgress(*unwritten_);
  unwritten_.reset();
  if (!writesEnd_) return;
  std::string line = std::string("{\"event\":\"ended\",\"outcome\":\"") + OutcomeName(e.outcome) +
                     "\",\"exitStatus\":" + std::to_string(ToInt(ExitStatusFor(e.outcome))) + ",\"mode\":\"" +
                     ModeName(e.mode) + "\"";
  switch (e.outcome) {
    case RunOutcome::Failed:
      line += ",\"linesGivenUp\":" + std::to_string(e.linesGivenUp) + ",\"fileChecksumErrors\":" +
              (e.fileChecksumErrors ? "true" : "false") + ",\"outOfStep\":" + (e.outOfStep ? "true" : "false");
      break;
    case RunOutcome::NotConfirmed:
      line += ",\"sendings\":" + std::to_string(e.sendings) + ",\"answers\":" + std::to_string(e.answers) +
              ",\"extraAnswers\":" + std::to_string(e.extraAnswers);
      break;
    case RunOutcome::CommunicationFailure:
      line += ",\"line\":" + std::to_string(e.line) + ",\"sends\":" + std::to_string(e.sends);
      break;
    case RunOutcome::ModelMismatch:
      line += ",\"fileModel\":" + std::to_string(e.fileModel) + ",\"radioModel\":" + std::to_string(e.radioModel);
      break;
    case RunOutcome::FileRefused:
    case RunOutcome::Stopped:
      line += ",\"line\":" + std::to_string(e.line);
      break;
    default:
      break;
  }
  if (!e.reason.empty()) line += ",\"reason\":" + JsonString(e.reason);
  if (e.verifyPassRan) line += std::string(",\"verifyPass\":\"") + VerifyPassReasonName(e.verifyPassReason) + "\"";
  const LinkHealthFigures h = health_();
  line += ",\"health\":{\"answers\":" + std::to_string(h.answers) + ",\"roundTripMedianMs\":" +
          std::to_string(h.medianRoundTripMs) + ",\"roundTripMaxMs\":" + std::to_string(h.maxRoundTripMs) +
          ",\"repeatsForTimeOut\":" + std::to_string(h.repeatsForTimeOut) + ",\"repeatsForWrongEcho\":" +
          std::to_string(h.repeatsForWrongEcho) + ",\"repliesIgnored\":" + std::to_string(h.Ignored()) + "}}";
  Line(line);
}

}  // namespace flash::cli
