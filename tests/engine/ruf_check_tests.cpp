// The one file check: what each kind of damaged file is found to be, and which
// runs refuse it before anything is sent.

#include "engine/ruf_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ruf_text.h"
#include "engine_fixture.h"
#include "ruf_builder.h"

namespace flash::testing {
namespace {

// Building blocks for the file table: a segment record for 1000, two 16-byte data records at 0000
// and 0010 (the second one's bytes are 0x40, as the streaming test later reads back), and an Intel
// end-of-file record, type 01, with no data.
const std::string kSegment = SegmentRecord(0x1000);
const std::string kRecord1 = IntelRecord(0x00, 0x0000, Bytes(16));
const std::string kRecord2 = IntelRecord(0x00, 0x0010, Bytes(16, 0x40));
const std::string kEnd = IntelRecord(0x01, 0, {});
// Drops the last two characters, which are the CRLF the builders end each line with. It assumes
// the line has them and does not check.
std::string WithoutLineEnd(const std::string& line) { return line.substr(0, line.size() - 2); }

// problems lists each expected finding in the file's order. Line numbers count from 1, and 0
// stands for the file as a whole.
struct CheckCase {
  const char* name;
  std::string file;
  std::vector<std::pair<int, FileProblem>> problems;  // line (0: the file) and kind, in order
};

// sRecords is two S3 records with four-byte addresses at 1000 and 1008, eight data bytes each, and
// no end record. Many cases add an S5, S7 or S9 to finish them.
std::vector<CheckCase> CheckCases() {
  const std::string sRecords = SRecord(3, 0x1000, 4, Bytes(8)) + SRecord(3, 0x1008, 4, Bytes(8));
  return {
      {"SoundIntelHex", kSegment + kRecord1 + kRecord2 + kEnd, {}},
      {"SoundSRecords", sRecords + SRecord(7, 0, 4, {}), {}},
      {"LfLineEndsAreSound", "; unix\n" + WithoutLineEnd(kRecord1) + "\n" + WithoutLineEnd(kEnd) + "\n", {}},
      {"BlanksAfterTheChecksumAreSound", WithoutLineEnd(kRecord1) + " \t\r\n" + kEnd, {}},
      {"TwoRecordsOnOneLine", kSegment + WithoutLineEnd(kRecord1) + kRecord2 + kEnd,
       {{2, FileProblem::TrailingCharacters}}},
      {"TwoSRecordsOnOneLine", WithoutLineEnd(sRecords.substr(0, sRecords.find('\n') + 1)) +
                                   sRecords.substr(sRecords.find('\n') + 1) + SRecord(9, 0, 2, {}),
       {{1, FileProblem::TrailingCharacters}}},
      {"CarriageReturnsAlone", "; cr only\r" + WithoutLineEnd(kRecord1) + "\r" + WithoutLineEnd(kEnd) + "\r",
       {{1, FileProblem::LoneCarriageReturn}, {0, FileProblem::NoDataRecord}}},  // all one comment
      {"EmptyFile", "", {{0, FileProblem::NoDataRecord}}},
      {"CommentsOnly", "; nothing\r\n#V 1.0\r\n", {{0, FileProblem::NoDataRecord}}},
      {"NoEndOfFileRecord", kSegment + kRecord1 + kRecord2, {{3, FileProblem::NoEndRecord}}},
      {"NoTerminationRecord", sRecords, {{2, FileProblem::NoEndRecord}}},
      // A line a run skips as not understood must not hold a record.
      {"ByteOrderMarkBeforeARecord", kSegment + "\xEF\xBB\xBF" + kRecord1 + kRecord2 + kEnd,
       {{2, FileProblem::RecordBehindText}}},
      {"ByteOrderMarkLeftInTheText", "\xEF\xBB\xBF" + kSegment + kRecord1 + kEnd, {{1, FileProblem::RecordBehindText}}},
      {"BlanksBeforeAnSRecord", "  " + sRecords + SRecord(7, 0, 4, {}), {{1, FileProblem::RecordBehindText}}},
      {"StrayCharactersBeforeTheEndRecord", kRecord1 + "x" + kEnd,
       {{1, FileProblem::NoEndRecord}, {2, FileProblem::RecordBehindText}}},
      {"EraseBehindBlanks", "\t#E000000\r\n" + kRecord1 + kEnd, {{1, FileProblem::RecordBehindText}}},
      {"StrayTextWithoutARecordIsSkipped", "Note S100 radio: 12 x, see #E\r\n  ;\r\n" + kRecord1 + kEnd, {}},
      // Data records after the record that ends the data.
      {"DataAfterTheEndOfFileRecord", kRecord1 + kEnd + kRecord2 + kSegment + kEnd,
       {{3, FileProblem::DataAfterEnd}}},
      {"DataAfterTheEndOfFileRecordAndNoEnd", kRecord1 + kEnd + kRecord2, {{3, FileProblem::DataAfterEnd}}},
      {"DataAfterAnS9", sRecords + SRecord(9, 0, 2, {}) + SRecord(3, 0x2000, 4, Bytes(8)) + SRecord(9, 0, 2, {}),
       {{4, FileProblem::DataAfterEnd}}},
      {"DataAfterAnS7", sRecords + SRecord(7, 0, 4, {}) + SRecord(1, 0x20, 2, Bytes(4)) + SRecord(7, 0, 4, {}),
       {{4, FileProblem::DataAfterEnd}}},
      {"S9AfterAnS5IsNoData", sRecords + SRecord(5, 2, 2, {}) + SRecord(9, 0, 2, {}), {}},
      // Records the radio's packets cannot carry as written.
      {"S2AmongS3", sRecords + SRecord(2, 0x1010, 3, Bytes(8)) + SRecord(3, 0x1018, 4, Bytes(8)) +
                        SRecord(7, 0, 4, {}),
       {{3, FileProblem::NotCarried}}},
      {"S4", sRecords + SRecord(4, 0x1010, 4, Bytes(8)) + SRecord(7, 0, 4, {}), {{3, FileProblem::NotCarried}}},
      {"LinearAddressAbove64KiB", IntelRecord(0x04, 0, {0x00, 0x01}) + kRecord1 + kEnd,
       {{1, FileProblem::NotCarried}}},
      {"LinearAddressZeroIsHarmless", IntelRecord(0x04, 0, {0x00, 0x00}) + kRecord1 + kEnd, {}},
      // S5 and S6 count records end a file, and their count must be right.
      {"S5EndsTheFile", SRecord(0, 0, 2, {'h'}) + sRecords + SRecord(5, 2, 2, {}), {}},
      {"S5ThenS7", sRecords + SRecord(5, 2, 2, {}) + SRecord(7, 0x1000, 4, {}), {}},
      {"S6EndsTheFile", sRecords + SRecord(1, 0x10, 2, Bytes(4)) + SRecord(6, 3, 3, {}), {}},
      {"S5CountsOneTooMany", sRecords + SRecord(5, 3, 2, {}), {{3, FileProblem::CountMismatch}}},
      {"S6CountsTooFew", SRecord(3, 0, 4, Bytes(8)) + sRecords + SRecord(6, 2, 3, {}),
       {{4, FileProblem::CountMismatch}}},
      {"OnlyS1RecordsSendNothing", SRecord(1, 0x10, 2, Bytes(4)) + SRecord(9, 0, 2, {}),
       {{0, FileProblem::NoDataRecord}}},
      {"ChecksumError", IntelRecord(0x00, 0, Bytes(16), 1) + kEnd, {{1, FileProblem::ChecksumError}}},
      {"CutShort", kRecord1.substr(0, 20) + "\r\n" + kEnd,
       {{1, FileProblem::Unreadable}, {0, FileProblem::NoDataRecord}}},
      {"RecordLongerThanALine", WithoutLineEnd(kRecord1) + std::string(250, ' ') + "\r\n" + kEnd,
       {{1, FileProblem::TooLong}}},
      {"CommentWhoseRestIsAnErase", ";" + std::string(253, 'x') + "#E000000\r\n" + kRecord1 + kEnd,
       {{1, FileProblem::TooLong}}},
      {"CommentWhoseRestIsText", ";" + std::string(253, 'x') + "more words\r\n" + kRecord1 + kEnd, {}},
  };
}

// Runs CheckRufText on each table file without an engine, so only the finding list itself is
// judged.
class FileCheckTable : public ::testing::TestWithParam<CheckCase> {};

// Compares line and kind pairs in order, so an extra, missing or reordered finding fails. It also
// requires every finding to carry some text for the operator.
TEST_P(FileCheckTable, FindsEachProblemOnItsLine) {
  const RufFileCheck check = CheckRufText(GetParam().file);
  std::vector<std::pair<int, FileProblem>> found;
  for (const auto& problem : check.problems) found.emplace_back(problem.line, problem.kind);
  EXPECT_EQ(found, GetParam().problems);
  for (const auto& problem : check.problems) EXPECT_FALSE(problem.problem.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, FileCheckTable, ::testing::ValuesIn(CheckCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A Program run refuses every kind except NotVerifiable. A Verify run accepts ChecksumError,
// Unreadable and TooLong but refuses the rest. A Testing run refuses nothing.
TEST(FileCheck, WhichRunsRefuseWhichProblems) {
  struct Row {
    FileProblem problem;
    bool program, verify;
  };
  const Row rows[] = {
      {FileProblem::ChecksumError, true, false},      {FileProblem::Unreadable, true, false},
      {FileProblem::TooLong, true, false},            {FileProblem::TrailingCharacters, true, true},
      {FileProblem::LoneCarriageReturn, true, true},  {FileProblem::NoDataRecord, true, true},
      {FileProblem::NoEndRecord, true, true},         {FileProblem::RecordBehindText, true, true},
      {FileProblem::DataAfterEnd, true, true},        {FileProblem::NotCarried, true, true},
      {FileProblem::CountMismatch, true, true},       {FileProblem::NotVerifiable, false, true},
  };
  for (const Row& row : rows) {
    // Names the row's problem by its enum value when any of the checks below fails.
    SCOPED_TRACE(static_cast<int>(row.problem));
    EXPECT_EQ(RefusesRun(row.problem, RunMode::Program, false), row.program);
    EXPECT_EQ(RefusesRun(row.problem, RunMode::Verify, false), row.verify);
    EXPECT_FALSE(RefusesRun(row.problem, RunMode::Testing, false));
    // The operator's word overrides a missing end record only.
    EXPECT_EQ(RefusesRun(row.problem, RunMode::Program, true), row.program && row.problem != FileProblem::NoEndRecord);
  }
}

// A verify refuses S-records, which the radio would write, and only a verify does.
TEST(FileCheck, OnlyAVerifyRefusesSRecords) {
  // An S0 header, an S1 record, an S3 record and an S7 end. The check finds it sound, and only a
  // verify turns the S-records away.
  const std::string file = SRecord(0, 0, 2, {'h'}) + SRecord(1, 0x10, 2, Bytes(4)) + SRecord(3, 0x1000, 4, Bytes(8)) +
                           SRecord(7, 0, 4, {});
  const RufFileCheck check = CheckRufText(file);
  EXPECT_TRUE(check.Sound());
  EXPECT_TRUE(RefusalsFor(check, RunMode::Program, false).empty());
  EXPECT_TRUE(RefusalsFor(check, RunMode::Testing, false).empty());
  const auto verify = RefusalsFor(check, RunMode::Verify, false);
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].line, 3);  // the first S-record a run sends; S1 records are never sent
  EXPECT_EQ(verify[0].kind, FileProblem::NotVerifiable);

  // Among other refusals, in the file's order.
  const auto damaged =
      RefusalsFor(CheckRufText("  " + kRecord1 + file + SRecord(3, 0x2000, 4, Bytes(8))), RunMode::Verify, false);
  std::vector<std::pair<int, FileProblem>> found;
  for (const auto& refusal : damaged) found.emplace_back(refusal.line, refusal.kind);
  EXPECT_EQ(found, (std::vector<std::pair<int, FileProblem>>{{1, FileProblem::RecordBehindText},
                                                             {4, FileProblem::NotVerifiable},
                                                             {6, FileProblem::DataAfterEnd}}));
  // A file with no S-records reports 0, the value meaning no line.
  EXPECT_EQ(CheckRufText(kSegment + kRecord1 + kEnd).firstSentSRecordLine, 0);
}

class FileRefusalTest : public EngineFixture {};

TEST_F(FileRefusalTest, AVerifyRefusesARecordItCouldNotCompare) {
  StartRun(ID_VERIFY_PROGRAM, kSegment + WithoutLineEnd(kRecord1) + kRecord2 + kEnd);
  EXPECT_TRUE(radio.sent.empty());
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].rfind("The verify was not started: line 2 of the file has more after its checksum", 0),
            0u)
      << host.messageBoxes[0];
  EXPECT_NE(logs.LogText().find(" Line 2 has more after its checksum"), std::string::npos);
  EXPECT_FALSE(run().RufFile.IsOpen());
  EXPECT_TRUE(engine.CommandEnabled(ID_UPDATE_RADIO));
}

// The same file is first refused with a message that names --force, then runs to success once
// AcceptMissingEndRecord is set.
TEST_F(FileRefusalTest, AFileCutShortGoesOnlyWithTheOperatorsWord) {
  const std::string cutShort = kSegment + kRecord1 + kRecord2;
  StartRun(ID_UPDATE_RADIO, cutShort);
  EXPECT_TRUE(radio.sent.empty());
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_NE(host.messageBoxes[0].find("--force"), std::string::npos) << host.messageBoxes[0];

  run().AcceptMissingEndRecord = true;
  StartRun(ID_UPDATE_RADIO, cutShort);
  host.Advance(1000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
}

// What is sent is what was checked: the file rewritten, and then deleted, on
// disk between the records of a run changes nothing that is sent.
TEST_F(FileRefusalTest, TheRunStreamsTheFileAsItWasRead) {
  const std::string original = kSegment + kRecord1 + kRecord2 + kEnd;
  // With each reply 100 ms late, the first record's answer is still pending when the file on disk
  // is rewritten.
  radio.replyDelayMs = 100;
  StartRun(ID_UPDATE_RADIO, original);
  const std::string path = host.fileToChoose.value();
  // Advances in 10 ms steps, at most 1000 of them, until that many 'B' packets have been sent. It
  // returns the count, so the ASSERT shows how far the run got.
  const auto advanceUntilRecords = [&](std::size_t records) {
    for (int step = 0; step < 1000 && radio.SentStartingWith('B').size() < records; ++step) host.Advance(10);
    return radio.SentStartingWith('B').size();
  };
  ASSERT_EQ(advanceUntilRecords(1), 1u);
  // The first record has gone, and its answer is still to come.
  dir.Write("710_test.ruf", IntelRecord(0x00, 0x0100, Bytes(16, 0x80)) + kEnd);
  ASSERT_EQ(advanceUntilRecords(2), 2u);
  // The file is gone before the run ends, so anything sent after this point can only come from
  // what was read at the start.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  host.Advance(5000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  const auto records = radio.SentStartingWith('B');
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bytes[3], 0x00);  // both records as the file was read
  EXPECT_EQ(records[1].bytes[3], 0x10);
  // The second record's data byte is 0x40 from the original text, not the 0x80 written to disk in
  // mid-run.
  EXPECT_EQ(records[1].bytes[5], 0x40);
}

// The S3 and S7 file is refused by a verify before anything is sent, while an update with the same
// file succeeds and sends one 'S' packet.
TEST_F(FileRefusalTest, AVerifyRefusesSRecordsAndAnUpdateSendsThem) {
  const std::string file = SRecord(3, 0x1000, 4, Bytes(8)) + SRecord(7, 0, 4, {});
  StartRun(ID_VERIFY_PROGRAM, file);
  EXPECT_TRUE(radio.sent.empty());
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].rfind("The verify was not started: line 1 of the file is an S-record", 0), 0u)
      << host.messageBoxes[0];
  EXPECT_NE(host.messageBoxes[0].find("the radio would write the S-records"), std::string::npos);
  EXPECT_NE(logs.LogText().find(" The file cannot be verified, so nothing has been sent"), std::string::npos);

  StartRun(ID_UPDATE_RADIO, file);
  host.Advance(1000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  EXPECT_EQ(radio.SentStartingWith('S').size(), 1u);
}

// A byte-order mark at the very start is left out, and the log says so: the
// segment record on the first line reaches the radio, so every record lands
// where the file puts it.
TEST_F(FileRefusalTest, AByteOrderMarkAtTheStartIsLeftOut) {
  StartRun(ID_UPDATE_RADIO, "\xEF\xBB\xBF" + kSegment + kRecord1 + kEnd);
  host.Advance(1000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  const auto segments = radio.SentStartingWith('A');
  ASSERT_EQ(segments.size(), 1u);
  // The segment record on the first line goes out as the only 'A' packet, so the mark before it
  // did not hide it.
  EXPECT_EQ(segments[0].bytes, Bytes("41 02 00 00 02 10 00 ec 0d"));
  EXPECT_NE(logs.LogText().find(" The file begins with a byte-order mark (EF BB BF)"), std::string::npos);
}

// Refused by its size before it is read (a sparse file takes no room on disk).
TEST_F(FileRefusalTest, AFileTooLargeIsRefusedByItsSize) {
  const std::string path = dir.Write("710_large.ruf", kSegment + kRecord1 + kEnd);
  // One byte over the limit. The message below gives 268435457 bytes, so the limit is 268435456,
  // which is 256 MiB.
  std::filesystem::resize_file(path, kMaxRufFileBytes + 1);
  // A local observer that only collects ends, to show the refusal still reports one RunEnded with
  // FileRefused.
  struct : RunObserver {
    void OnRunEnded(const RunEnded& event) override { ended.push_back(event); }
    std::vector<RunEnded> ended;
  } events;
  engine.SetObserver(&events);
  host.fileToChoose = path;
  engine.OnCommand(ID_UPDATE_RADIO);
  EXPECT_TRUE(radio.sent.empty());
  // The size is judged before the radio link is opened.
  EXPECT_EQ(radio.opens, 0);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0], "The file " + path + " is too large to be a Rom Update File (268435457 bytes; the "
                                                        "limit is 256 MiB).\n\nNothing has been sent to the radio.");
  ASSERT_EQ(events.ended.size(), 1u);
  EXPECT_EQ(events.ended[0].outcome, RunOutcome::FileRefused);
  EXPECT_TRUE(engine.CommandEnabled(ID_UPDATE_RADIO));
}

TEST_F(FileRefusalTest, TheMessageNamesTheFirstProblemAndCountsThemAll) {
  StartRun(ID_UPDATE_RADIO, kSegment + IntelRecord(0x00, 0, Bytes(16), 1) + "  " + kRecord2 + kEnd + kRecord2);
  EXPECT_TRUE(radio.sent.empty());
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  const std::string& message = host.messageBoxes[0];
  EXPECT_EQ(message.rfind("The update was not started: line 2 of the file has a checksum error", 0), 0u) << message;
  EXPECT_NE(message.find("\n\n3 problems were found; the log lists them all.\n\nNothing has been sent"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("--force"), std::string::npos);
  for (const char* line : {" Line 2 has a checksum error", " Line 3 holds a record behind \"  \"",
                           " Line 5 is a data record after the end-of-file record on line 4"}) {
    EXPECT_NE(logs.LogText().find(line), std::string::npos) << line << "\n" << logs.LogText();
  }
}

}  // namespace
}  // namespace flash::testing
