// The one file check: what each kind of damaged file is found to be, and which
// runs refuse it before anything is sent.

#include "engine/ruf_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "ruf_builder.h"

namespace flash::testing {
namespace {

const std::string kSegment = SegmentRecord(0x1000);
const std::string kRecord1 = IntelRecord(0x00, 0x0000, Bytes(16));
const std::string kRecord2 = IntelRecord(0x00, 0x0010, Bytes(16, 0x40));
const std::string kEnd = IntelRecord(0x01, 0, {});
std::string WithoutLineEnd(const std::string& line) { return line.substr(0, line.size() - 2); }

struct CheckCase {
  const char* name;
  std::string file;
  std::vector<std::pair<int, FileProblem>> problems;  // line (0: the file) and kind, in order
};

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
      {"EndOfFileRecordBeforeTheLastData", kRecord1 + kEnd + kRecord2, {{3, FileProblem::NoEndRecord}}},
      {"NoTerminationRecord", sRecords, {{2, FileProblem::NoEndRecord}}},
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

class FileCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FileCheckTable, FindsEachProblemOnItsLine) {
  const RufFileCheck check = CheckRufText(GetParam().file);
  std::vector<std::pair<int, FileProblem>> found;
  for (const auto& problem : check.problems) found.emplace_back(problem.line, problem.kind);
  EXPECT_EQ(found, GetParam().problems);
  for (const auto& problem : check.problems) EXPECT_FALSE(problem.problem.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, FileCheckTable, ::testing::ValuesIn(CheckCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FileCheck, WhichRunsRefuseWhichProblems) {
  struct Row {
    FileProblem problem;
    bool program, verify;
  };
  const Row rows[] = {
      {FileProblem::ChecksumError, true, false},      {FileProblem::Unreadable, true, false},
      {FileProblem::TooLong, true, false},            {FileProblem::TrailingCharacters, true, true},
      {FileProblem::LoneCarriageReturn, true, true},  {FileProblem::NoDataRecord, true, true},
      {FileProblem::NoEndRecord, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.problem));
    EXPECT_EQ(RefusesRun(row.problem, RunMode::Program, false), row.program);
    EXPECT_EQ(RefusesRun(row.problem, RunMode::Verify, false), row.verify);
    EXPECT_FALSE(RefusesRun(row.problem, RunMode::Testing, false));
    // The operator's word overrides a missing end record only.
    EXPECT_EQ(RefusesRun(row.problem, RunMode::Program, true), row.problem != FileProblem::NoEndRecord);
  }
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

// What is sent is what was checked: the file changing on disk during a run changes nothing.
TEST_F(FileRefusalTest, TheRunStreamsTheFileAsItWasRead) {
  const std::string original = kSegment + kRecord1 + kRecord2 + kEnd;
  radio.replyDelayMs = 100;
  StartRun(ID_UPDATE_RADIO, original);
  host.Advance(150);  // the query is answered; the file is now in the run's hands
  const std::string path = host.fileToChoose.value();
  for (const auto& change : {std::string(), kRecord2 + kRecord1}) {
    if (change.empty()) {
      std::remove(path.c_str());
    } else {
      dir.Write("710_test.ruf", change);
    }
  }
  host.Advance(5000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  const auto records = radio.SentStartingWith('B');
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bytes[3], 0x00);  // the first record of the file as it was read
  EXPECT_EQ(records[1].bytes[3], 0x10);
}

}  // namespace
}  // namespace flash::testing
