// ProcessLine: turns one line of the RUF file into what the radio must
// receive, keeps the progress text, and tells the line pump whether to wait.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/flash_engine.h"
#include "engine/ruf_record.h"

namespace flash {
namespace {

// "%d of %d Lines Processed", made without printf: it is shown every tenth line.
std::string_view ProgressText(char (&text)[64], int processed, int total) {
  // Each number gets its own window. Any int takes at most 11 characters, so it fits the first 12
  // bytes, and the total fits the 16 bytes after " of ". The longest text is then 11 + 4 + 11 + 16
  // = 42 characters, well inside the 64-byte buffer. For example, 30 and 200 give "30 of 200 Lines
  // Processed", which is 25 characters.
  char* end = std::to_chars(text, text + 12, processed).ptr;
  std::memcpy(end, " of ", 4);
  end = std::to_chars(end + 4, end + 16, total).ptr;
  constexpr std::string_view kTail = " Lines Processed";
  std::memcpy(end, kTail.data(), kTail.size());
  // end still points at the start of the tail, so the tail's size is added to get the full length.
  return std::string_view(text, static_cast<std::size_t>(end - text) + kTail.size());
}

}  // namespace

std::string_view FlashEngine::CurrentLine() const {
  // Line is always NUL-terminated, because EncodeNextLine writes the terminator after the copied
  // text.
  return std::string_view(run_.Line, std::strlen(run_.Line));
}

void FlashEngine::SendPacket(std::size_t length) {
  PacketKind kind = PacketKind::Record;
  // The first packet byte decides which answer the books will wait for. An erase, a G or a segment
  // packet waits for its own reply letter. Every other packet, including the 'S' packet of an
  // S-record, waits for a checksum echo.
  switch (run_.Packet[0]) {
    case 'E': kind = PacketKind::Erase; break;
    case 'G': kind = PacketKind::Go; break;
    case 'A': kind = PacketKind::Segment; break;
    default: break;  // a data record ('B', 'V', 0x99) or an S-record
  }
  // repeating_ is true only while ProcessLine handles a pending resend, so only a resend is booked
  // as another sending of the outstanding packet.
  SendRequest(kind, run_.Packet, length, repeating_);
}

LineResult FlashEngine::ProcessLine() {
  // The time-out is reset for every line, so the longer erase time-out set by EncodeDirective
  // lasts only for the erase packet.
  run_.ResponseTimeoutMs = kLineTimeoutMs;
  repeating_ = run_.ResendPending != 0;
  const LineResult result = EncodeNextLine();
  // Cleared once the line is encoded, so packets sent later, for example while a reply is being
  // handled, are never marked as repeats.
  repeating_ = false;
  return result;
}

LineResult FlashEngine::EncodeNextLine() {
  // While a resend is pending and the model needs the waiting ZZ acknowledge, the ZZ is sent again
  // as a repeat instead of any line.
  if (run_.ResendPending != 0 && run_.ZzPending != 0) {
    run_.ResendPending = 0;
    SendControlPacket("ZZ\r", PacketKind::Acknowledge, true);
    return LineResult::WaitForRadio;
  }
  if (run_.ResendPending != 0) {
    run_.ResendPending = 0;
    if (!run_.LineReadThisRun) {
      // No RUF line yet in this run: repeat the version query or acknowledge.
      SendRequest(lastControlKind_, run_.LastControlPacket, run_.LastControlLength, true);
      return LineResult::WaitForRadio;
    }
    // Restores the saved copy of the previous line. LineNumber is decremented because the encoders
    // count the line again; a record first counted as 42 drops to 41 here and returns to 42.
    std::memcpy(run_.Line, run_.LastLine, sizeof run_.Line);
    run_.LineNumber -= 1;
    // Once a segment packet has gone out in this run, the last segment is forgotten. Without this,
    // a repeated segment record would match the unchanged segment and be skipped instead of
    // resent.
    if (run_.SegmentSent != 0) run_.LastSegment = kNoSegment;
  } else {
    const auto piece = run_.RufFile.NextPiece();
    if (!piece) {
      run_.Line[0] = '\0';
      // Busy stays set until the run has ended: it may still listen for answers.
      logs_.AppendLog(" End Of Code Processing, Please Standby!\r\n");
      // At the end of the file nothing is sent and Line is left empty.
      return LineResult::EndOfFile;
    }
    // The text is cut at kMaxLineChars, so Line must hold kMaxLineChars + 1 bytes to fit the NUL.
    const std::size_t length = std::min(piece->text.size(), kMaxLineChars);
    std::memcpy(run_.Line, piece->text.data(), length);
    run_.Line[length] = '\0';
    run_.FileLine = piece->line;
    // The retry counters are cleared only for a fresh line. A resend keeps counting towards the
    // limit that OnWrongEcho applies.
    run_.ChecksumRetries = 0;
    run_.TimeoutRetries = 0;
    // After the first RUF line, a resend repeats the saved line rather than the last control
    // packet.
    if (!run_.LineReadThisRun) {
      run_.LineReadThisRun = true;
      run_.State = RunState::Streaming;
    }
  }

  // The cast makes a negative count very large, so only counts 0 to 50 and every tenth count after
  // that refresh the pane. For example, 57 is skipped and 60 is shown. The count shown is the one
  // before this line's encoder increments it.
  if (static_cast<unsigned>(run_.LineNumber) <= 50 || run_.LineNumber % 10 == 0) {
    char text[64];
    logs_.SetStatus(kProgressPane, ProgressText(text, run_.LineNumber, run_.LinesTotal));
  }
  observer_->OnProgress(RunProgress{run_.LineNumber, run_.LinesTotal, bytesSent_});
  // Copied on every call, resends included, so a later resend always has the line that was last
  // encoded.
  std::memcpy(run_.LastLine, run_.Line, sizeof run_.LastLine);

  // An empty line has '\0' here and is skipped as unrecognised.
  switch (run_.Line[0]) {
    case ';': return EncodeComment();
    case '#': return EncodeDirective();
    case ':': return EncodeIntelHex();
    case 'S': return EncodeSRecord();
    default: return SkipUnrecognisedLine();
  }
}

LineResult FlashEngine::EncodeComment() {
  logs_.AppendLog(" ");
  logs_.AppendLog(CurrentLine().substr(1));
  return LineResult::NextLine;
}

LineResult FlashEngine::SkipUnrecognisedLine() {
  // Nothing is sent, so no reply can come: go on with the next line.
  char text[64];
  // FileLine is the line's position in the file, not the count of encoded records.
  std::snprintf(text, sizeof text, " Line %d of the file not recognised, skipped", run_.FileLine);
  logs_.TraceNote("line encoder", text);
  return LineResult::NextLine;
}

LineResult FlashEngine::RejectUnreadableRecord(std::string_view problem) {
  // A record that cannot be read is a file error: nothing is sent.
  if (logs_.CommsLogOpen()) {
    logs_.WriteCommsLog(" File Record Error ");
    logs_.WriteCommsLog(std::string("Record cannot be read: ").append(problem).append("\n"));
    logs_.WriteCommsLog("\n");
    logs_.WriteCommsLog(CurrentLine());
    logs_.WriteCommsLog("\n");
  }
  // The run goes on to the next line, but it carries the file error in FailureFlag and
  // fileErrorsThisRun_.
  run_.FailureFlag = 1;
  fileErrorsThisRun_ = true;
  return LineResult::NextLine;
}

LineResult FlashEngine::EncodeDirective() {
  const std::string_view line = CurrentLine();
  const bool verifying = run_.Mode == RunMode::Verify;
  // A lone '#' gives '\0' and is skipped as unrecognised.
  switch (line.size() > 1 ? line[1] : '\0') {
    case '>':
      SendText(line.substr(2));
      SendText("\r");
      return LineResult::NextLine;
    case 'E': {
      // The erase is counted even in verify mode, where nothing is sent. G is counted only outside
      // verify mode.
      run_.LineNumber += 1;
      if (verifying) return LineResult::NextLine;
      const auto arguments = DecodeDirectiveArguments(line, 3);
      if (!arguments) return RejectUnreadableRecord("its command arguments are not hexadecimal");
      run_.ResponseTimeoutMs = kEraseTimeoutMs;
      const auto& b = *arguments;
      run_.Packet[0] = 'E';
      run_.Packet[1] = b[0];
      run_.Packet[2] = b[1];
      run_.Packet[3] = b[2];
      // The checksum is the two's complement of the byte sum. For 12 34 56 the sum is 9C and the
      // checksum is 64, so the sum including the checksum is 0 mod 256. A sum of 00 gives 0x100,
      // which the cast turns into 00.
      run_.Packet[4] = static_cast<std::uint8_t>(0x100 - ((b[0] + b[1] + b[2]) & 0xFF));
      run_.Packet[5] = 0x0D;
      SendPacket(6);
      return LineResult::WaitForRadio;
    }
    case 'G': {
      if (verifying) return LineResult::NextLine;
      run_.LineNumber += 1;
      const auto arguments = DecodeDirectiveArguments(line, 4);
      if (!arguments) return RejectUnreadableRecord("its command arguments are not hexadecimal");
      run_.ResponseTimeoutMs = kLineTimeoutMs;
      const auto& b = *arguments;
      run_.Packet[0] = 'G';
      run_.Packet[1] = b[0];
      run_.Packet[2] = b[1];
      run_.Packet[3] = b[2];
      run_.Packet[4] = b[3];
      run_.Packet[5] = static_cast<std::uint8_t>(0x100 - ((b[0] + b[1] + b[2] + b[3]) & 0xFF));
      run_.Packet[6] = 0x0D;
      SendPacket(7);
      return LineResult::WaitForRadio;
    }
    case 'M':
      logs_.AppendLog(std::string(" Radio Update File for ").append(line.substr(2)).append("\r\n"));
      return LineResult::NextLine;
    case 'U':
      if (verifying) return LineResult::NextLine;
      // The text after '#' is compared. ExpectedEcho 0 fits the books, which take a ":00" echo as
      // a possible answer to a text.
      if (line.substr(1, 10) == "UNLOCKBOOT") {
        SendText("UNLOCKBOOT\r");
        run_.ExpectedEcho = 0;
      }
      return LineResult::NextLine;
    case 'V':
      logs_.AppendLog(std::string(" Flash Rom Update File Format Version ")
                          .append(line.size() > 5 ? line.substr(5) : std::string_view())
                          .append("\r\n"));
      return LineResult::NextLine;
    default:
      return SkipUnrecognisedLine();
  }
}

LineResult FlashEngine::EncodeIntelHex() {
  run_.LineNumber += 1;  // every ':' line counts, whatever follows
  const std::string_view line = CurrentLine();
  const DecodedRecord record = DecodeIntelHex(line);
  if (record.status == RecordStatus::Unreadable) return RejectUnreadableRecord(record.problem);

  // The mode byte is written before the count test, so it is already in place for any packet built
  // from this line.
  run_.Packet[0] = ModeByte(run_.Mode);
  // A record with a count of 0, such as the standard Intel HEX end-of-file record, sends nothing.
  if (record.count == 0) return LineResult::NextLine;

  std::memcpy(run_.Packet + 1, record.bytes.data(), record.byteCount);
  // The packet is one mode byte, the decoded bytes, the checksum and a CR. With 20 bytes, the
  // length is 23: the checksum sits at index 21 and the CR at index 22.
  const std::size_t length = record.byteCount + 3;  // LL + 7
  run_.Packet[length - 2] = record.checksum;
  run_.Packet[length - 1] = 0x0D;

  // A record whose checksum does not match is still built, and it is still sent if it is type 00
  // or 02. The mismatch is only logged and flagged.
  if (record.status == RecordStatus::ChecksumError) {
    if (logs_.CommsLogOpen()) {
      char text[64];
      std::snprintf(text, sizeof text, "Calc Checksum %02X Line Checksum %02X\n", record.calculated,
                    record.checksum);
      logs_.WriteCommsLog(" File CheckSum Error ");
      logs_.WriteCommsLog(text);
      logs_.WriteCommsLog("\n");
      logs_.WriteCommsLog(line);
      logs_.WriteCommsLog("\n");
    }
    run_.FailureFlag = 1;
    fileErrorsThisRun_ = true;
  }

  switch (record.type) {
    case 0x00:
      break;
    case 0x02:
      run_.Segment = record.segment;
      // A segment equal to the last one sent produces no packet.
      if (run_.Segment == run_.LastSegment) return LineResult::NextLine;
      run_.LastSegment = run_.Segment;
      // Replacing the mode byte with 'A' makes SendPacket book this as a segment packet.
      run_.Packet[0] = 'A';
      run_.SegmentSent = 1;
      break;
    default:
      return LineResult::NextLine;
  }
  SendPacket(length);
  // Set after sending: the echo that should answer this packet is the line's own checksum.
  run_.ExpectedEcho = record.checksum;
  return LineResult::WaitForRadio;
}

LineResult FlashEngine::EncodeSRecord() {
  const std::string_view line = CurrentLine();
  // S0 and S7 lines are skipped without being counted.
  if (line.size() > 1 && (line[1] == '0' || line[1] == '7')) return LineResult::NextLine;
  run_.LineNumber += 1;
  const DecodedRecord record = DecodeSRecord(line);
  if (record.status == RecordStatus::Unreadable) return RejectUnreadableRecord(record.problem);

  run_.Packet[0] = 'S';
  if (record.count == 0) return LineResult::NextLine;

  std::memcpy(run_.Packet + 1, record.bytes.data(), record.byteCount);
  const std::size_t length = record.byteCount + 3;  // NN + 3
  run_.Packet[length - 2] = record.checksum;
  run_.Packet[length - 1] = 0x0D;
  // Unlike the Intel HEX path, a checksum mismatch is only flagged here and nothing is written to
  // the comms log.
  if (record.status == RecordStatus::ChecksumError) {
    run_.FailureFlag = 1;
    fileErrorsThisRun_ = true;
  }

  if (record.type == 1) return LineResult::NextLine;
  if (record.type != 3) {
    // Any other type ends the data of the file: the next line request finds no line.
    CloseRufFile();
  }
  // Type 3 records, and the closing types after the file has been closed, both go out and wait for
  // an echo of the line checksum.
  SendPacket(length);
  run_.ExpectedEcho = record.checksum;
  return LineResult::WaitForRadio;
}

}  // namespace flash
