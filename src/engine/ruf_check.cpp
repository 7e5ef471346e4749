#include "engine/ruf_check.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "engine/ruf_record.h"
#include "engine/ruf_text.h"

namespace flash {
namespace {

std::string Printf(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool IsLineEndOrBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lines the encoder reads as records or directive arguments: these must not
// be cut at the 254-character limit.
bool IsRecordOrArguments(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == ':' || line[0] == 'S') return true;
  return line[0] == '#' && line.size() > 1 && (line[1] == 'E' || line[1] == 'G');
}

// The rest of a cut line that the encoder would act on as a line of its own:
// a record, or a directive (an erase, a pass-through text).
bool ActsAsALine(std::string_view piece) {
  return !piece.empty() && (piece[0] == ':' || piece[0] == 'S' || piece[0] == '#');
}

// The first character of a line that the encoder acts on; any other line is
// skipped as not understood.
bool IsKnownLineStart(char c) { return c == ';' || c == '#' || c == ':' || c == 'S'; }

// Where a record or a command starts inside a line that a run would skip, if
// one does: a ':' or 'S' from which a record can be read (a byte-order mark,
// blanks or stray characters in front of it), or a directive that sends
// something ('#E', '#G', '#>', '#U') behind a byte-order mark or blanks.
std::optional<std::size_t> RecordBehindText(std::string_view line) {
  const std::size_t afterMark = line.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const std::size_t first = line.find_first_not_of(" \t", afterMark);
  if (first != std::string_view::npos && line[first] == '#' && first + 1 < line.size() &&
      std::string_view("EG>U").find(line[first + 1]) != std::string_view::npos) {
    return first;
  }
  for (std::size_t pos = line.find_first_of(":S"); pos != std::string_view::npos;
       pos = line.find_first_of(":S", pos + 1)) {
    const std::string_view rest = line.substr(pos);
    const DecodedRecord record = rest[0] == ':' ? DecodeIntelHex(rest) : DecodeSRecord(rest);
    // An S-record always counts its checksum; "S100" in a sentence is no record.
    if (record.status != RecordStatus::Unreadable && (rest[0] == ':' || record.count > 0)) return pos;
  }
  return std::nullopt;
}

// Where a readable record ends (just after its checksum), if it can be read that far.
std::optional<std::size_t> RecordEnd(std::string_view line, const DecodedRecord& record) {
  if (record.status == RecordStatus::Unreadable) return std::nullopt;
  if (line[0] == ':') {
    if (record.count == 0) return HexByteAt(line, 9) ? 11 : 9;
    return 11 + 2 * std::size_t{record.count};
  }
  return 4 + 2 * std::size_t{record.count};
}

// Up to 20 characters of text, with what is not printable escaped.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, 20)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += Printf("\\x%02X", byte);
    } else {
      shown.push_back(c);
    }
  }
  if (text.size() > 20) shown += "...";
  return shown;
}

// Records of one kind that an update skips, for a note.
struct Skipped {
  int count = 0;
  int firstLine = 0;
};

class FileChecker {
 public:
  FileChecker(std::string_view text, RufFileCheck& check) : text_(text), check_(check) {}

  void Run() {
    RufPieceReader reader(text_);
    while (const auto piece = reader.Next()) {
      if (piece->startsLine && pendingRecord_) LineEnded();
      Piece(*piece);
    }
    if (pendingRecord_ || lineNumber_ > 0) LineEnded();
    Finish();
  }

 private:
  struct PendingRecord {
    char kind;  // ':' or 'S'
    std::string_view line;
  };

  void Piece(const RufPiece& piece) {
    const std::string_view text = piece.text;
    if (piece.startsLine) {
      lineNumber_ = piece.line;
      check_.totalLines += 1;
      lineReported_ = false;
      lineSplit_ = false;
      lineIsRecord_ = IsRecordOrArguments(text);
    } else {
      lineSplit_ = true;
    }
    // A run counts every piece it reads as a line of its own.
    if (IsDataLine(text)) {
      check_.dataLines += 1;
      if (!dataActive_) dataLinesAfterEnd_ += 1;
    }
    FindLoneCarriageReturn(text);
    if (!piece.startsLine) {
      // The rest of a line longer than a run reads: a record cut in two, or a
      // piece a run would take for a line of its own.
      if ((lineIsRecord_ || ActsAsALine(text)) && !lineReported_) {
        Bad(FileProblem::TooLong, "is longer than 254 characters");
      }
      return;
    }
    if (text.empty()) return;
    const std::size_t end = static_cast<std::size_t>(text.data() - text_.data()) + text.size();
    const bool continues = text.back() != '\n' && end < text_.size();
    if (lineReported_) {
      // One problem a line: its line end already ran it into the next.
    } else if (lineIsRecord_ && continues) {
      Bad(FileProblem::TooLong, "is longer than 254 characters");
    } else if (auto problem = text[0] == ':' || IsDataLine(text) ? FindRecordProblem(Decoded(text))
                                                                   : FindLineProblem(text)) {
      Bad(problem->checksumError ? FileProblem::ChecksumError : FileProblem::Unreadable, std::move(problem->text));
    } else if (text[0] == ':' || text[0] == 'S') {
      FindTrailingCharacters(text);
    } else if (!IsKnownLineStart(text[0]) && !IsBlank(text)) {
      FindRecordBehindText(text);
    }
    Classify(text);
  }

  void FindLoneCarriageReturn(std::string_view piece) {
    const std::size_t offset = static_cast<std::size_t>(piece.data() - text_.data());
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] != '\r') continue;
      const std::size_t next = offset + i + 1;
      // A carriage return as the file's very last byte runs nothing together.
      if (next < text_.size() && text_[next] != '\n' && loneCrLine_ != lineNumber_) {
        loneCrLine_ = lineNumber_;
        problems_.push_back(FileProblemLine{lineNumber_, FileProblem::LoneCarriageReturn,
                                            "ends in a carriage return alone, so the lines after it run together "
                                            "(a line must end in LF or CR LF)"});
        lineReported_ = true;
        return;
      }
    }
  }

  void FindTrailingCharacters(std::string_view line) {
    const auto end = RecordEnd(line, Decoded(line));
    if (!end || *end >= line.size()) return;
    const std::string_view rest = line.substr(*end);
    const auto extra = std::find_if_not(rest.begin(), rest.end(), IsLineEndOrBlank);
    if (extra == rest.end()) return;
    Bad(FileProblem::TrailingCharacters,
        "has more after its checksum: \"" + Shown(rest.substr(static_cast<std::size_t>(extra - rest.begin()))) +
            "\" (two records on one line, or a lost line end)");
  }

  void FindRecordBehindText(std::string_view line) {
    const auto start = RecordBehindText(line);
    if (!start) return;
    const std::string_view before = line.substr(0, *start);
    std::string what = std::string("\"").append(Shown(before)).append("\"");
    if (before.substr(0, 3) == "\xEF\xBB\xBF") what += " (a byte-order mark)";
    Bad(FileProblem::RecordBehindText,
        std::string(line[*start] == '#' ? "holds a directive" : "holds a record") + " behind " + what +
            ": a run skips a line that does not start with it, so it would never reach the radio (remove what "
            "stands before '" + std::string(1, line[*start]) + "')");
  }

  void LineEnded() {
    if (pendingRecord_ && !lineSplit_ && !lineReported_) TakeRecord(*pendingRecord_);
    pendingRecord_.reset();
  }

  void Finish() {
    if (!sendsData_) {
      std::string problem = "holds no data record that an update would send";
      if (skippedS1_.count > 0) problem += " (S1 records are never sent)";
      problems_.push_back(FileProblemLine{0, FileProblem::NoDataRecord, std::move(problem)});
    }
    if (afterEnd_.count > 0) {
      const std::string records =
          afterEnd_.count > 1 ? Printf("this record and the %d after it", afterEnd_.count - 1) : "this record";
      std::string problem = Printf("is a data record after %s on line %d", endRecordName_.c_str(), endRecordLine_);
      problem += endRecordCloses_ ? ", which ends the data: an update reads no line after it, so " + records +
                                        " would never reach the radio"
                                  : ": a file ends with that record, so " + records +
                                        " cannot be part of it (two files joined, or a damaged file)";
      problems_.push_back(FileProblemLine{afterEnd_.firstLine, FileProblem::DataAfterEnd, std::move(problem)});
    }
    if (s2_.count > 0) {
      problems_.push_back(FileProblemLine{
          s2_.firstLine, FileProblem::NotCarried,
          Printf("is an S2 record (a three-byte address), one of %d in the file: the radio's 'S' packet carries no "
                 "record type and is read with a four-byte address, so these records cannot be sent as written "
                 "(convert the file to S3 records)",
                 s2_.count)});
    }
    if (s4_.count > 0) {
      problems_.push_back(FileProblemLine{s4_.firstLine, FileProblem::NotCarried,
                                          "is an S4 record, which the Motorola format does not define: the radio "
                                          "would take it for data"});
    }
    if (linearAddress_.count > 0) {
      problems_.push_back(FileProblemLine{
          linearAddress_.firstLine, FileProblem::NotCarried,
          "is an extended linear address record (type 04) above the first 64 KiB: the radio takes segment "
          "addresses (type 02) only, so the data after it would be written at the wrong address (write the file "
          "with extended segment addresses)"});
    }
    if (afterEnd_.count == 0 && lastIntelData_ > lastIntelEnd_) {
      problems_.push_back(FileProblemLine{lastIntelData_, FileProblem::NoEndRecord,
                                          "is the last data record, and no end-of-file record (:00000001FF) "
                                          "follows it: the file may have been cut short"});
    }
    if (afterEnd_.count == 0 && lastSData_ > 0 && !sTerminated_) {
      problems_.push_back(FileProblemLine{lastSData_, FileProblem::NoEndRecord,
                                          "is the last data record, and the file has no count or termination "
                                          "record (S5 to S9): the file may have been cut short"});
    }
    std::stable_sort(problems_.begin(), problems_.end(), [](const FileProblemLine& a, const FileProblemLine& b) {
      constexpr int kWholeFile = std::numeric_limits<int>::max();
      return (a.line == 0 ? kWholeFile : a.line) < (b.line == 0 ? kWholeFile : b.line);
    });
    check_.problems = std::move(problems_);
    check_.firstSentSRecordLine = firstSentSRecord_;

    for (const auto& [type, skipped] : skippedIntel_) {
      check_.notes.push_back(Printf("%d Intel HEX record(s) of type %02X are not sent to the radio (first on line %d)",
                                    skipped.count, type, skipped.firstLine));
    }
    if (skippedS1_.count > 0) {
      check_.notes.push_back(Printf("%d S1 record(s) are not sent to the radio (first on line %d)", skippedS1_.count,
                                    skippedS1_.firstLine));
    }
    if (!dataActive_ && dataLinesAfterEnd_ > 0) {
      check_.notes.push_back(Printf("the S%d record on line %d ends the data: the %d data line(s) after it are "
                                    "never sent",
                                    dataEndType_, dataEndLine_, dataLinesAfterEnd_));
    }
    if (beforeSegment_.count > 0) {
      check_.notes.push_back(Printf("%d Intel HEX data record(s) come before any extended segment address record "
                                    "(first on line %d); their addresses are shown in segment 0",
                                    beforeSegment_.count, beforeSegment_.firstLine));
    }
    check_.ranges = MergeRanges(std::move(ranges_));
  }

  void Bad(FileProblem kind, std::string problem) {
    problems_.push_back(FileProblemLine{lineNumber_, kind, std::move(problem)});
    lineReported_ = true;
  }

  void Classify(std::string_view line) {
    if (IsBlank(line)) {
      check_.blankLines += 1;
    } else if (line[0] == ';') {
      check_.comments += 1;
    } else if (line[0] == '#') {
      check_.directives += 1;
    } else if (line[0] == ':') {
      check_.intelHexRecords += 1;
      NoteIntelRecord(line);
      pendingRecord_ = PendingRecord{':', line};
    } else if (IsDataLine(line)) {
      check_.sRecords += 1;
      NoteSRecord(line);
      pendingRecord_ = PendingRecord{'S', line};
    } else if (line[0] == 'S') {
      check_.headerEndRecords += 1;
      if (line.size() > 1 && line[1] == '7') {
        sTerminated_ = true;
        NoteEndRecord("the S7 record", false);
      }
    } else {
      check_.otherLines += 1;
    }
  }

  // Where the file's data and its end records lie, for a file cut short or
  // empty, data after its end, and records no packet carries as written.
  void NoteIntelRecord(std::string_view line) {
    const DecodedRecord& record = Decoded(line);
    if (record.status == RecordStatus::Unreadable) return;
    if (record.type == 0x00 && record.count > 0) {
      lastIntelData_ = lineNumber_;
      sendsData_ = true;
      NoteDataRecord();
    } else if (record.type == 0x02) {
      NoteDataRecord();
    } else if (record.type == 0x01) {
      lastIntelEnd_ = lineNumber_;
      NoteEndRecord("the end-of-file record", false);
    } else if (record.type == 0x04 && record.count == 2 && (record.bytes[4] != 0 || record.bytes[5] != 0)) {
      Count(linearAddress_, lineNumber_);
    }
  }

  void NoteSRecord(std::string_view line) {
    const DecodedRecord& record = Decoded(line);
    if (record.status == RecordStatus::Unreadable) return;
    if (record.type != 1 && firstSentSRecord_ == 0) firstSentSRecord_ = lineNumber_;
    if (record.type >= 1 && record.type <= 3) {
      lastSData_ = lineNumber_;
      sDataRecords_ += 1;
      NoteDataRecord();
      // Address bytes by type; S1 records are never sent.
      const unsigned addressBytes = record.type + 1U;
      if (record.type != 1 && record.count > addressBytes + 1) sendsData_ = true;
      if (record.type == 1) Count(skippedS1_, lineNumber_);
      if (record.type == 2) Count(s2_, lineNumber_);
    } else if (record.type == 4) {
      Count(s4_, lineNumber_);
    } else if (record.type >= 5) {
      sTerminated_ = true;
      if (record.type <= 6) CheckRecordCount(record);
      NoteEndRecord(Printf("the S%d record", record.type), true);
    }
  }

  // An S5 or S6 record counts the S1, S2 and S3 records before it in its
  // two- or three-byte address field.
  void CheckRecordCount(const DecodedRecord& record) {
    const std::size_t countBytes = record.type == 5 ? 2 : 3;
    if (record.status != RecordStatus::Good || record.byteCount != countBytes + 1 || lineReported_) return;
    std::uint32_t counted = 0;
    for (std::size_t i = 1; i <= countBytes; ++i) counted = counted << 8 | record.bytes[i];
    if (counted == static_cast<std::uint32_t>(sDataRecords_)) return;
    Bad(FileProblem::CountMismatch,
        Printf("is a count record of %u data records, but the file holds %d before it: records were lost or "
               "added",
               counted, sDataRecords_));
  }

  void NoteEndRecord(std::string name, bool closes) {
    if (endRecordLine_ != 0) return;
    endRecordLine_ = lineNumber_;
    endRecordName_ = std::move(name);
    endRecordCloses_ = closes;
  }

  void NoteDataRecord() {
    if (endRecordLine_ != 0) Count(afterEnd_, lineNumber_);
  }

  // A record line (':' or 'S'), decoded once: a line is read for its problems,
  // what follows its checksum, its kind and, once it has ended, what it sends.
  const DecodedRecord& Decoded(std::string_view line) {
    if (line.data() != decodedLine_.data() || line.size() != decodedLine_.size()) {
      decoded_ = line[0] == ':' ? DecodeIntelHex(line) : DecodeSRecord(line);
      decodedLine_ = line;
    }
    return decoded_;
  }

  static void Count(Skipped& skipped, int line) {
    if (skipped.count++ == 0) skipped.firstLine = line;
  }

  // A sound record, judged as the line encoder sends it.
  void TakeRecord(const PendingRecord& pending) {
    if (pending.kind == ':') {
      const DecodedRecord& record = Decoded(pending.line);
      if (record.status != RecordStatus::Good || record.count == 0) return;
      if (record.type == 0x02) {
        segment_ = record.segment;
      } else if (record.type == 0x00) {
        if (!dataActive_) return;
        if (!segment_) Count(beforeSegment_, lineNumber_);
        const std::uint64_t offset = std::uint64_t{record.bytes[1]} << 8 | record.bytes[2];
        const std::uint64_t first = std::uint64_t{segment_.value_or(0)} * 16 + offset;
        ranges_.push_back(AddressRange{first, first + record.count});
      } else if (record.type != 0x01) {
        Count(skippedIntel_[record.type], lineNumber_);
      }
      return;
    }
    const DecodedRecord& record = Decoded(pending.line);
    if (record.status != RecordStatus::Good || record.count == 0 || !dataActive_) return;
    if (record.type == 1) return;
    if (record.type == 3) {
      // NN counts four address bytes, the data and the checksum.
      if (record.count <= 5) return;
      std::uint64_t first = 0;
      for (std::size_t i = 1; i <= 4; ++i) first = first << 8 | record.bytes[i];
      ranges_.push_back(AddressRange{first, first + (record.count - 5U)});
    } else {
      // Sent, and then the encoder reads no further line.
      dataActive_ = false;
      dataEndType_ = record.type;
      dataEndLine_ = lineNumber_;
    }
  }

  std::string_view text_;
  RufFileCheck& check_;
  std::vector<FileProblemLine> problems_;
  int lineNumber_ = 0;
  bool lineReported_ = false;
  bool lineSplit_ = false;
  bool lineIsRecord_ = false;
  int loneCrLine_ = 0;
  std::optional<PendingRecord> pendingRecord_;
  std::optional<std::uint16_t> segment_;
  bool dataActive_ = true;
  int dataEndType_ = 0;
  int dataEndLine_ = 0;
  int dataLinesAfterEnd_ = 0;
  bool sendsData_ = false;
  int lastIntelData_ = 0;
  int lastIntelEnd_ = 0;
  int lastSData_ = 0;
  bool sTerminated_ = false;
  int sDataRecords_ = 0;
  int firstSentSRecord_ = 0;
  int endRecordLine_ = 0;  // the first end-of-file, count or termination record
  std::string endRecordName_;
  bool endRecordCloses_ = false;  // a run sends it and reads no further line
  Skipped afterEnd_;
  Skipped s2_;
  Skipped s4_;
  Skipped linearAddress_;
  std::map<int, Skipped> skippedIntel_;
  Skipped skippedS1_;
  Skipped beforeSegment_;
  std::vector<AddressRange> ranges_;
  std::string_view decodedLine_;
  DecodedRecord decoded_;
};

}  // namespace

RufFileCheck CheckRufText(std::string_view text) {
  RufFileCheck check;
  FileChecker(text, check).Run();
  return check;
}

bool RefusesRun(FileProblem problem, RunMode mode, bool acceptMissingEndRecord) {
  if (problem == FileProblem::NoEndRecord && acceptMissingEndRecord) return false;
  switch (mode) {
    case RunMode::Program: return problem != FileProblem::NotVerifiable;
    case RunMode::Verify:
      // A checksum error, an unreadable record or a cut line fails the verify
      // at that record; these would let records go uncompared, or be written.
      return problem != FileProblem::ChecksumError && problem != FileProblem::Unreadable &&
             problem != FileProblem::TooLong;
    default: return false;
  }
}

std::vector<FileProblemLine> RefusalsFor(const RufFileCheck& check, RunMode mode, bool acceptMissingEndRecord) {
  std::vector<FileProblemLine> refusals;
  for (const auto& problem : check.problems) {
    if (RefusesRun(problem.kind, mode, acceptMissingEndRecord)) refusals.push_back(problem);
  }
  if (mode == RunMode::Verify && check.firstSentSRecordLine > 0) {
    const FileProblemLine sRecords{check.firstSentSRecordLine, FileProblem::NotVerifiable,
                                   "is an S-record: the radio's 'S' packet is the same in an update and a verify, "
                                   "so the radio would write the S-records instead of comparing them (only Intel "
                                   "HEX files can be verified)"};
    const auto at = std::find_if(refusals.begin(), refusals.end(), [&](const FileProblemLine& problem) {
      return problem.line == 0 || problem.line > sRecords.line;
    });
    refusals.insert(at, sRecords);
  }
  return refusals;
}

std::vector<AddressRange> MergeRanges(std::vector<AddressRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
  std::vector<AddressRange> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

}  // namespace flash
