#pragma once
// The one check of a Rom Update File, made on the text a run will stream. A
// program or verify run refuses what it finds before anything is sent, and
// `flash-update-cli check` prints the same findings, so the two never disagree.
// Besides the problems, it gathers what the check command shows: line counts,
// the address ranges the records write, and what an update would not send.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/flash_run.h"

namespace flash {

enum class FileProblem {
  ChecksumError,         // a record's checksum does not match its bytes
  Unreadable,            // a field is not hexadecimal, or the record is cut short
  TooLong,               // a record line, or a comment whose rest reads as a line of its own, over 254 characters
  TrailingCharacters,    // more than blanks after a record's checksum: two records on one line
  LoneCarriageReturn,    // a line end of a carriage return alone: the lines run together
  NoDataRecord,          // nothing in the file would write to the radio
  NoEndRecord,           // no end-of-file or termination record after the data: perhaps cut short
  RecordBehindText,      // a line a run skips as not understood holds a record or a directive behind other characters
  DataAfterEnd,          // a data record after the record that ends the file's data
  NotCarried,            // a record the radio's packets cannot carry as written (S2, S4, a linear address)
  CountMismatch,         // an S5 or S6 count record that differs from the file's data records
  NotVerifiable,         // S-records a verify would send: the radio writes them (never in `problems`)
};

struct FileProblemLine {
  int line = 0;          // physical line of the file, from 1; 0 for the file as a whole
  FileProblem kind = FileProblem::Unreadable;
  std::string problem;   // in words, to follow "line N" (or "the file" for line 0)
};

// Addresses first .. end - 1.
struct AddressRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool operator==(const AddressRange&) const = default;
};

struct RufFileCheck {
  int totalLines = 0;        // physical lines
  int dataLines = 0;         // as a run counts them for its progress
  int comments = 0;          // lines starting with ';'
  int directives = 0;        // lines starting with '#'
  int headerEndRecords = 0;  // S0 and S7 records
  int blankLines = 0;
  int otherLines = 0;        // lines a run does not recognise (skipped)
  int intelHexRecords = 0;
  int sRecords = 0;

  // The first S-record a run would send (0: none): a verify cannot compare it.
  int firstSentSRecordLine = 0;

  std::vector<AddressRange> ranges;  // sorted; adjacent and overlapping ranges merged
  std::vector<std::string> notes;    // what an update would do unexpectedly
  std::vector<FileProblemLine> problems;

  bool Sound() const { return problems.empty(); }
};

RufFileCheck CheckRufText(std::string_view text);

// Whether a problem keeps a run of the mode from starting. A program run
// refuses every problem but NotVerifiable; a verify run refuses those that
// would let records go uncompared or be written (a checksum error fails it
// anyway); a testing run refuses nothing.
// acceptMissingEndRecord: the operator vouches that the file is whole.
bool RefusesRun(FileProblem problem, RunMode mode, bool acceptMissingEndRecord);

// The problems that keep a run of the mode from starting, in the file's order:
// the check's own, and for a verify the S-records it would send. A run and
// `check` both ask here, so they cannot disagree.
std::vector<FileProblemLine> RefusalsFor(const RufFileCheck& check, RunMode mode, bool acceptMissingEndRecord);

// Sorts the ranges and merges those that touch or overlap.
std::vector<AddressRange> MergeRanges(std::vector<AddressRange> ranges);

}  // namespace flash
