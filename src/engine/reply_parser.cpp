// ParseRadioReply: the one place where what the radio sends back is judged.
// Each chunk moves the run on, asks for a repeat, or leaves the run waiting
// for the reply timer.

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/flash_engine.h"
#include "engine/radio_models.h"

namespace flash {
namespace {

// A decimal number (leading blanks, optional sign) at the offset, if one can be read there.
std::optional<int> NumberAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  std::size_t i = offset;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (value < INT_MAX) value = value * 10 + (text[i] - '0');
  }
  if (!digits) return std::nullopt;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void FlashEngine::ParseRadioReply(std::string_view text) {
  const std::size_t count = std::min<std::size_t>(text.size(), 255);
  ParseRadioReply(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint8_t>(count));
}

void FlashEngine::ParseRadioReply(const std::uint8_t* bytes, std::uint8_t count) {
  run_.ZzPending = 0;
  if (!RunActive()) {
    // No run: a late reply is recorded where the log is open, and changes nothing.
    logs_.TraceReceivedBytes(bytes, count);
    return;
  }
  if (!ChecksReplies()) {
    PumpLines();
    return;
  }
  logs_.TraceReceivedBytes(bytes, count);
  run_.AnswerHeardThisRun = true;
  ledger_.Arrived(clock_.MonotonicMs());

  // The text ends after count bytes, or earlier at a NUL byte. The radio ends
  // every reply with a carriage return, so one chunk may hold several replies.
  const char* chars = reinterpret_cast<const char*>(bytes);
  const std::string_view text(chars, strnlen(chars, count));
  std::size_t start = 0;
  do {
    const std::size_t end = text.find('\r', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    JudgeReply(text.substr(start, next - start));
    start = next;
  } while (start < text.size() && RunActive());
  ReviewWaits();
}

std::uint8_t FlashEngine::ReadEcho(std::string_view reply) {
  // ':' then at most two hexadecimal digits, after any blanks; without a digit
  // the echo of the last reply that had one stands.
  std::size_t i = 1;
  while (i < reply.size() && std::isspace(static_cast<unsigned char>(reply[i]))) ++i;
  int value = 0;
  int digits = 0;
  for (; i < reply.size() && digits < 2 && HexDigit(reply[i]) >= 0; ++i, ++digits) value = value * 16 + HexDigit(reply[i]);
  if (digits > 0) run_.LastEcho = static_cast<std::uint8_t>(value);
  return run_.LastEcho;
}

void FlashEngine::JudgeReply(std::string_view reply) {
  const ReplyKind kind = ClassifyReply(reply);
  const std::uint8_t echo = kind == ReplyKind::Echo ? ReadEcho(reply) : 0;
  const Verdict verdict = ledger_.Judge(kind, echo, clock_.MonotonicMs());
  if (verdict == Verdict::Confirms) observer_->OnAnswerTimed(AnswerTimed{ledger_.LastRoundTripMs()});
  const auto ignored = [&](IgnoredReason reason) { observer_->OnReplyIgnored(ReplyIgnored{reason, std::string(reply)}); };
  const auto noteExtra = [&] {
    NoteReply(reply, "is an answer no packet was waiting for while " + DescribeOutstanding() +
                         " is outstanding: a line may have been confirmed by another line's answer, so this pass "
                         "cannot be confirmed");
    ignored(IgnoredReason::Extra);
  };
  if (kind == ReplyKind::Version) {
    // A version reply is checked wherever it comes: a model that differs stops
    // the run; one that matches acknowledges only the query it answers.
    if (verdict == Verdict::Extra) noteExtra();
    if (verdict == Verdict::EarlierSending) ignored(IgnoredReason::Late);
    CheckVersionReply(reply, verdict == Verdict::Confirms);
    return;
  }
  switch (verdict) {
    case Verdict::Confirms:
      PumpLines();
      return;
    case Verdict::WrongEcho:
      OnWrongEcho();
      return;
    case Verdict::Refused:
      // 'Z', the radio's bad-command reply, and 'S': the reply timer repeats the packet.
      return;
    case Verdict::EarlierSending:
      NoteReply(reply, std::string("answers an earlier sending of ") + DescribeKind(AnsweredKind(kind)) +
                           "; counted, nothing moves on");
      ignored(IgnoredReason::Late);
      return;
    case Verdict::TextAnswer:
      NoteReply(reply, "came after a text sent to the radio; nothing moves on");
      ignored(IgnoredReason::AfterText);
      return;
    case Verdict::Extra:
      noteExtra();
      return;
    case Verdict::NoAnswer:
      logs_.TraceNote("serial response parser", " I didn't understand the response ");
      return;
  }
}

void FlashEngine::OnWrongEcho() {
  run_.ChecksumRetries = static_cast<std::int8_t>(run_.ChecksumRetries + 1);
  if (run_.ChecksumRetries <= kMaxChecksumRetries) {
    observer_->OnPacketRepeated(PacketRepeated{run_.FileLine, RepeatReason::WrongEcho, SendsOfOutstanding() + 1});
    run_.ResendPending = 1;
    PumpLines();
    return;
  }
  // The line is given up; the run goes on with the next one and will fail.
  run_.ResendPending = 0;
  run_.ChecksumRetries = 0;
  run_.ChecksumErrors += 1;
  run_.FailureFlag = 1;
  StopReplyTimer();
  PumpLines();
}

void FlashEngine::NoteReply(std::string_view reply, std::string_view what) {
  std::string shown;
  for (const char c : reply) {
    const auto byte = static_cast<unsigned char>(c);
    char escaped[8];
    if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte >= 0x7F || c == '"') {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown.push_back(c);
    }
  }
  logs_.TraceNote("reply check", " Reply \"" + shown + "\" " + std::string(what));
}

std::string FlashEngine::DescribeOutstanding() const {
  const PacketKind kind = ledger_.OutstandingKind();
  std::string text = kind == PacketKind::Record ? "the echo of a data record" : DescribeKind(kind);
  if (run_.LineReadThisRun && kind != PacketKind::VersionQuery && kind != PacketKind::Acknowledge) {
    text += " (line " + std::to_string(run_.FileLine) + ")";
  }
  if (ledger_.OutstandingConfirmed()) text += ", already confirmed,";
  return text;
}

void FlashEngine::CheckVersionReply(std::string_view text, bool acknowledge) {
  StopVersionTimer();
  if (auto dsp = NumberAt(text, 4)) run_.DspVersion = *dsp;
  const std::string versionText = "DSP VERSION " + DspVersionText(run_.DspVersion);
  if (auto model = NumberAt(text, 9)) run_.RadioModel = *model;

  const auto table = RadioModelTable();
  const RadioModel* row = &table[0];
  if (run_.RadioModel != 0 && text.size() > 8) {
    row = nullptr;
    for (std::size_t i = 1; i < table.size(); ++i) {
      if (table[i].code == run_.RadioModel) row = &table[i];
    }
  }
  const bool matchesFile = row != nullptr && run_.FileModel == row->code;
  const RadioIdentified identified{run_.RadioModel == 0 && row != nullptr ? row->code : run_.RadioModel,
                                   row != nullptr ? row->statusText : "", run_.DspVersion, matchesFile};
  if (identifying_) {
    // Only the radio's word was wanted: nothing is acknowledged.
    observer_->OnRadioIdentified(identified);
    EndIdentify(RunOutcome::Success, {});
    return;
  }
  if (acknowledge || (row != nullptr && !matchesFile)) observer_->OnRadioIdentified(identified);
  if (row == nullptr) {
    // A model this updater does not know: nothing is sent; the reply timer takes over.
    logs_.SetStatus(kModePane, versionText);
    char line[160];
    std::snprintf(line, sizeof line, " The radio reports model %d, which this updater does not know (%s).",
                  run_.RadioModel, versionText.c_str());
    logs_.AppendLog(line);
    logs_.AppendLog("\r\n");
    return;
  }

  if (!acknowledge && matchesFile) {
    // The model still matches; no query awaits this reply, so nothing moves on.
    NoteReply(text, "repeats the radio's version; the model still matches, nothing moves on");
    return;
  }
  logs_.SetStatus(kModelPane, row->statusText);
  if (!matchesFile) {
    run_.Busy = 0;
    StopRun();
    RunEnded ended;
    ended.outcome = RunOutcome::ModelMismatch;
    ended.fileModel = run_.FileModel;
    ended.radioModel = row->code;
    EndRun(ended);
    window_.MessageBox(row->mismatchMessage);
    return;
  }
  switch (row->acknowledge) {
    case ModelAcknowledge::XX:
      run_.ResponseTimeoutMs = kLineTimeoutMs;
      SendControlPacket("XX\r", PacketKind::Acknowledge, false);
      break;
    case ModelAcknowledge::ZZ:
      SendControlPacket("ZZ\r", PacketKind::Acknowledge, false);
      break;
    case ModelAcknowledge::ZZWithWait:
      run_.ResponseTimeoutMs = kModel730TimeoutMs;
      run_.ZzPending = 1;
      SendControlPacket("ZZ\r", PacketKind::Acknowledge, false);
      break;
  }
}

}  // namespace flash
