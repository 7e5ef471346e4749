/*
 * Exercises the Rom Update File checker directly. Each test builds text from Intel hex and
 * S-record helpers, writes it to a temporary folder, runs CheckRufFile on it, and inspects the
 * returned RufCheckReport, whose check part holds line counts, merged address ranges, problems and
 * notes. The model number comes from the leading digits of the file name, so the names passed in
 * matter as much as the contents. FormatCheckReport turns the same report into the text the check
 * command prints, and several tests confirm that wording next to the fields. MergeRanges is tested
 * on its own for the range joining the checker's results show.
 */
#include "cli/ruf_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_test_support.h"
#include "temp_dir.h"

namespace flash::cli {
namespace {

using testing::Bytes;
using testing::IntelRecord;
using testing::SegmentRecord;
using testing::SRecord;

// Gives each test a temporary folder. Check writes the text there under the given name and returns
// the checker's report on that path, so the name's leading number is the model the report sees.
class CliCheckFile : public ::testing::Test {
 protected:
  RufCheckReport Check(const std::string& name, const std::string& text) { return CheckRufFile(dir_.Write(name, text)); }

  flash::testing::TempDir dir_;
};

TEST_F(CliCheckFile, IntelHexFileWithSegments) {
  // Eleven physical lines: a comment, two directives, a segment record, three data records, a
  // blank line, a second segment record, one data record and the end record.
  const std::string text = "; Tarsel 710 firmware\r\n"
                           "#V 1.2\r\n"
                           "#E010203\r\n" +
                           SegmentRecord(0x1000) + IntelRecord(0x00, 0x0000, Bytes(16)) +
                           IntelRecord(0x00, 0x0010, Bytes(16)) +  // adjacent: one range
                           IntelRecord(0x00, 0x0040, Bytes(8)) + "\r\n" + SegmentRecord(0x2000) +
                           IntelRecord(0x00, 0xFFF0, Bytes(16)) + IntelRecord(0x01, 0, {});
  // A segment value counts sixteen times over. Segment 0x1000 puts the first records at 0x10000,
  // so offsets 0x0000 and 0x0010 with 16 bytes each join into 0x10000-0x10020, while 0x0040 with 8
  // bytes stays apart. Segment 0x2000 with offset 0xFFF0 gives 0x2FFF0-0x30000.
  const RufCheckReport report = Check("710_v2.ruf", text);
  ASSERT_TRUE(report.opened);
  EXPECT_TRUE(report.Sound());
  EXPECT_EQ(report.modelText, "710");
  EXPECT_EQ(report.model, 710);
  ASSERT_NE(report.modelName, nullptr);
  EXPECT_STREQ(report.modelName, "Tarsel 710");
  EXPECT_EQ(report.check.totalLines, 11);
  EXPECT_EQ(report.check.dataLines, 7);  // every ':' line, segment and end records included
  EXPECT_EQ(report.check.comments, 1);
  EXPECT_EQ(report.check.directives, 2);
  EXPECT_EQ(report.check.blankLines, 1);
  EXPECT_EQ(report.check.ranges, (std::vector<AddressRange>{{0x10000, 0x10020}, {0x10040, 0x10048}, {0x2FFF0, 0x30000}}));
  EXPECT_TRUE(report.check.notes.empty()) << report.check.notes.front();
  EXPECT_TRUE(report.modelNotes.empty());

  const std::string printed = FormatCheckReport(report);
  EXPECT_NE(printed.find("Model number: 710 (from \"710\", Tarsel 710)"), std::string::npos) << printed;
  // Ranges print with their last byte, so the end 0x10020 held in the report shows as 0001001F.
  EXPECT_NE(printed.find("  00010000-0001001F  32 bytes\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("The file is sound."), std::string::npos) << printed;
}

TEST_F(CliCheckFile, SRecordFile) {
  std::string text = SRecord(0, 0, 2, {'h', 'd', 'r'});
  // A hundred 32-byte S3 records back to back fill 3200 bytes from 0x80000 and merge into one
  // range; the last S3, at 0x200000, makes a second range.
  for (std::uint32_t i = 0; i < 100; ++i) text += SRecord(3, 0x00080000 + 32 * i, 4, Bytes(32));
  text += SRecord(3, 0x00200000, 4, Bytes(4));
  text += SRecord(7, 0x00080000, 4, {});
  const RufCheckReport report = Check("720_main.ruf", text);
  EXPECT_TRUE(report.Sound());
  EXPECT_EQ(report.model, 720);
  // 103 lines: the S0 header, 101 S3 records and the S7 end. The header and end count as
  // headerEndRecords, not data lines.
  EXPECT_EQ(report.check.totalLines, 103);
  EXPECT_EQ(report.check.dataLines, 101);  // S0 and S7 are not data lines
  EXPECT_EQ(report.check.headerEndRecords, 2);
  EXPECT_EQ(report.check.ranges, (std::vector<AddressRange>{{0x80000, 0x80000 + 3200}, {0x200000, 0x200004}}));
}

TEST_F(CliCheckFile, ListsEveryDamagedLineByItsPhysicalNumber) {
  const std::string longLine = IntelRecord(0x00, 0x0100, Bytes(16)).substr(0, 43) + std::string(250, '0') + "\r\n";
  const std::string text = SegmentRecord(0) +                              // 1
                           IntelRecord(0x00, 0x0000, Bytes(16), 1) +       // 2: checksum off by one
                           "; a comment\r\n" +                             // 3
                           longLine +                                      // 4: one physical line, 2 pieces
                           ":10000000ZZ\r\n" +                             // 5: not hexadecimal
                           IntelRecord(0x00, 0x0020, Bytes(16)) +          // 6: sound
                           "#G0102\r\n" +                                  // 7: arguments missing
                           SRecord(3, 0x1000, 4, Bytes(8)).substr(0, 12);  // 8: cut short, no line end
  const RufCheckReport report = Check("710.ruf", text);
  EXPECT_FALSE(report.Sound());
  EXPECT_EQ(report.check.totalLines, 8);
  ASSERT_EQ(report.check.problems.size(), 6U);
  const int lines[] = {2, 4, 5, 6, 7, 8};  // 6: the last data record, with no end-of-file record after it
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(report.check.problems[i].line, lines[i]) << report.check.problems[i].problem;
  EXPECT_NE(report.check.problems[0].problem.find("checksum error"), std::string::npos);
  EXPECT_EQ(report.check.problems[1].problem, "is longer than 254 characters");
  EXPECT_NE(report.check.problems[2].problem.find("cannot be read"), std::string::npos);
  // Only sound records count for the ranges.
  EXPECT_EQ(report.check.ranges, (std::vector<AddressRange>{{0x20, 0x30}}));

  const std::string printed = FormatCheckReport(report);
  EXPECT_NE(printed.find("Problems: 6\n  line 2 has a checksum error"), std::string::npos) << printed;
  EXPECT_NE(printed.find("an update would refuse it"), std::string::npos) << printed;
}

TEST_F(CliCheckFile, NotesWhatAnUpdateWouldNotSend) {
  // The file name starts with 'v2' rather than digits, so the model is 0 and modelName stays null.
  const std::string text = IntelRecord(0x00, 0x0000, Bytes(4)) +                 // before any segment
                           IntelRecord(0x04, 0x0000, {0x00, 0x00}) +             // extended linear: not sent
                           SRecord(1, 0x1000, 2, Bytes(4)) +                     // S1: not sent
                           SRecord(5, 1, 2, {}) +                                // S5: sent, ends the data
                           SRecord(9, 0x0000, 2, {}) +                           // never read
                           IntelRecord(0x01, 0, {});
  const RufCheckReport report = Check("v2_710.ruf", text);
  EXPECT_TRUE(report.Sound());
  EXPECT_EQ(report.model, 0);
  EXPECT_EQ(report.modelName, nullptr);
  EXPECT_EQ(report.check.ranges, (std::vector<AddressRange>{{0, 4}}));
  // Searches the model notes and the check notes together, so each expectation holds whichever
  // list carries the note.
  const auto noted = [&](const std::string& part) {
    for (const auto& notes : {report.modelNotes, report.check.notes}) {
      for (const auto& note : notes) {
        if (note.find(part) != std::string::npos) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(noted("does not begin with a model number"));
  EXPECT_TRUE(noted("type 04 are not sent"));
  EXPECT_TRUE(noted("S1 record(s) are not sent"));
  EXPECT_TRUE(noted("S5 record on line 4 ends the data: the 2 data line(s) after it"));
  EXPECT_TRUE(noted("before any extended segment address record (first on line 1)"));
}

// check says what a verify would refuse, as the verify run finds it.
TEST_F(CliCheckFile, SaysThatAVerifyRefusesSRecords) {
  const RufCheckReport report =
      Check("730.ruf", SRecord(0, 0, 2, {'h'}) + SRecord(3, 0x8000, 4, Bytes(16)) + SRecord(5, 1, 2, {}));
  EXPECT_TRUE(report.Sound());
  const std::string printed = FormatCheckReport(report);
  EXPECT_NE(printed.find("The file is sound.\nA verify would refuse it: line 2 is an S-record: the radio's 'S' "
                         "packet is the same in an update and a verify"),
            std::string::npos)
      << printed;

  // An Intel hex file of the same kind gives no verifyRefusals and no refusal line in the printed
  // text.
  const RufCheckReport intel = Check("730_intel.ruf", SegmentRecord(0) + IntelRecord(0x00, 0, Bytes(16)) +
                                                          IntelRecord(0x01, 0, {}));
  EXPECT_TRUE(intel.verifyRefusals.empty());
  EXPECT_EQ(FormatCheckReport(intel).find("A verify would refuse"), std::string::npos);
}

// A byte-order mark at the very start is left out, as a run leaves it out;
// anywhere else it hides the record behind it.
TEST_F(CliCheckFile, AByteOrderMarkAtTheStartIsLeftOut) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string body = SegmentRecord(0x1000) + IntelRecord(0x00, 0, Bytes(16)) + IntelRecord(0x01, 0, {});
  // At the very start the three bytes are dropped and the flag is set, so the body reads as if
  // they were never there, giving the single range 0x10000-0x10010.
  const RufCheckReport start = Check("710.ruf", bom + body);
  EXPECT_TRUE(start.Sound());
  EXPECT_TRUE(start.byteOrderMarkDropped);
  EXPECT_EQ(start.check.ranges, (std::vector<AddressRange>{{0x10000, 0x10010}}));
  EXPECT_NE(FormatCheckReport(start).find("Note: the file begins with a byte-order mark (EF BB BF)"),
            std::string::npos);

  const RufCheckReport inside = Check("710.ruf", "; notes\r\n" + bom + body);
  ASSERT_EQ(inside.check.problems.size(), 1u);
  EXPECT_EQ(inside.check.problems[0].line, 2);
  EXPECT_NE(inside.check.problems[0].problem.find("(a byte-order mark)"), std::string::npos);
}

TEST_F(CliCheckFile, ReportsAFileThatCannotBeRead) {
  // A missing file leaves opened false and the report not sound; its printed form is the single
  // 'Unable to open file' line.
  const RufCheckReport missing = CheckRufFile(dir_.File("710_missing.ruf"));
  EXPECT_FALSE(missing.opened);
  EXPECT_FALSE(missing.Sound());
  EXPECT_EQ(FormatCheckReport(missing), "Unable to open file: " + dir_.File("710_missing.ruf") + "\n");
  EXPECT_FALSE(CheckRufFile(dir_.Path().string()).opened);  // a folder is no file

  // Too large: refused by its size, in words of its own (a sparse file takes no room).
  const std::string large = dir_.Write("710_large.ruf", "; big\r\n");
  // The file grows to one byte past kMaxRufFileBytes with no data written. The message quotes
  // 268435457 bytes, so the limit is 268435456, the 256 MiB it names.
  std::filesystem::resize_file(large, kMaxRufFileBytes + 1);
  const RufCheckReport tooLarge = CheckRufFile(large);
  EXPECT_FALSE(tooLarge.Sound());
  EXPECT_EQ(FormatCheckReport(tooLarge), "The file " + large +
                                             " is too large to be a Rom Update File (268435457 bytes; the limit "
                                             "is 256 MiB).\n");
}

TEST(CliCheck, MergeRangesJoinsTouchingAndOverlappingRanges) {
  // The input is unsorted and the output sorted. Touching ranges join (0x00-0x10 and 0x10-0x20
  // become 0x00-0x20), a contained range is absorbed (0x35-0x38 inside 0x30-0x40), and an
  // overlapping one stretches the end (0x3F-0x50 takes it to 0x50).
  EXPECT_EQ(MergeRanges({{0x30, 0x40}, {0x00, 0x10}, {0x10, 0x20}, {0x35, 0x38}, {0x3F, 0x50}, {0x60, 0x61}}),
            (std::vector<AddressRange>{{0x00, 0x20}, {0x30, 0x50}, {0x60, 0x61}}));
  EXPECT_TRUE(MergeRanges({}).empty());
}

}  // namespace
}  // namespace flash::cli
