// A communication log read back as its exchange, and the replay that answers
// from it: what goes out for each packet, and where an updater parts from it.

#include <gtest/gtest.h>

#include <fstream>

#include "packets.h"
#include "radio-sim/comms_log.h"
#include "radio-sim/log_replay.h"
#include "temp_dir.h"

namespace flash::radio_sim {
namespace {

using std::chrono::milliseconds;
using test::Bytes;
using test::Text;

// A serial run's log as the updater writes it, with the lines a replay must
// see through: each chunk noted on reading and traced again when examined
// (the version reply), a chunk noted and not examined (checking off), one
// traced alone (UDP), a doubled answer in one chunk, junk, an empty read,
// notes of other sources, a file record written without a time stamp, and
// midnight passing between a packet and its answer.
constexpr std::string_view kSerialLog =
    "Log File Begin\r\n"
    "23:59:58:0500 R> 5A 0D \r\r\n"
    "23:59:59:0990 R< 3f 56 0d \r\n"
    "23:59:59:0995[[Serial Receive  56 45 52 20 32 31 30 31 20 37 33 30 0D ]]\r\n"
    "23:59:59:0995 R> 56 45 52 20 32 31 30 31 20 37 33 30 0D \r\r\n"
    "23:59:59:0996 R< 5a 5a 0d \r\n"
    "00:00:00:0001[[Serial Receive  52 45 41 44 59 0D ]]\r\n"
    "00:00:00:0001 R> 52 45 41 44 59 0D \r\r\n"
    "00:00:00:0002 R< 42 01 00 00 00 07 f8 0d \r\n"
    "00:00:00:0040[[Serial Receive  01 02 6A 75 6E 6B 3A 46 38 0D ]]\r\n"
    "00:00:00:0040[[serial response parser  I didn't understand the response ]]\r\n"
    "00:00:05:0050[[Serial Receive  3A 46 38 0D 3A 46 38 0D ]]\r\n"
    "00:00:05:0050 R> 3A 46 38 0D 3A 46 38 0D \r\r\n"
    "00:00:05:0051[[Serial Receive  ]]\r\n"
    "00:00:05:0051 R> \r\r\n"
    "Line 12 Checksum Error: file F8, computed F7\r\n"
    "00:00:05:0060 R> 3A 46 38 0D \r\r\n"
    "00:00:05:0100[[End of Processing 0 Checksum Errors Encountered. Total time 6 Seconds]]\r\n"
    "00:00:05:0100[[END OF ACTION FailureFlag=0 Total Errors=0]]\r\n";

TEST(CommsLogReading, EachPacketKeepsTheChunksThatFollowedItWithTheirDelays) {
  const ReadLogResult read = ParseCommsLog(kSerialLog);
  ASSERT_TRUE(read.run) << read.error;
  const RecordedRun& run = *read.run;
  EXPECT_EQ(run.answersBeforeFirstPacket, 1u);
  EXPECT_EQ(run.answers, 5u);

  struct Expected {
    Bytes packet;
    std::size_t line;
    std::vector<std::pair<int, std::string>> answers;  // delay in ms, bytes
  };
  const std::vector<Expected> expected = {
      {Text("?V\r"), 3, {{5, "VER 2101 730\r"}}},
      {Text("ZZ\r"), 6, {{5, "READY\r"}}},
      {test::DataPacket('B', 0x0000, {0x07}),
       9,
       {{38, "\x01\x02junk:F8\r"}, {5048, ":F8\r:F8\r"}, {5058, ":F8\r"}}},
  };
  ASSERT_EQ(run.packets.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i + 1));
    EXPECT_EQ(run.packets[i].bytes, expected[i].packet);
    EXPECT_EQ(run.packets[i].line, expected[i].line);
    ASSERT_EQ(run.packets[i].answers.size(), expected[i].answers.size());
    for (std::size_t a = 0; a < expected[i].answers.size(); ++a) {
      EXPECT_EQ(run.packets[i].answers[a].after, milliseconds(expected[i].answers[a].first));
      EXPECT_EQ(run.packets[i].answers[a].bytes, Text(expected[i].answers[a].second));
    }
  }
}

TEST(CommsLogReading, RefusesALogItCannotReplay) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Log File Begin\r\n", "no packet sent"},
      {"some notes\nnot a log at all\n", "no packet sent"},
      {"Log File Begin\r\n10:00:00:0001 R< 3f 56 0d \r\n10:00:00:0002 R> 56 4X 0D \r\r\n", "line 3"},
      {"Log File Begin\r\n10:00:00:0001 R< 3f 5 0d \r\n", "line 2"},
  };
  for (const auto& [text, error] : table) {
    const ReadLogResult read = ParseCommsLog(text);
    EXPECT_FALSE(read.run) << text;
    EXPECT_NE(read.error.find(error), std::string::npos) << read.error;
  }
}

TEST(CommsLogReading, AFileThatCannotBeReadIsNamed) {
  const ReadLogResult read = ReadCommsLog("/nonexistent/comms.txt");
  EXPECT_FALSE(read.run);
  EXPECT_NE(read.error.find("/nonexistent/comms.txt"), std::string::npos);
}

Action W(std::string_view text) { return {Action::Kind::Write, {}, Bytes(text.begin(), text.end())}; }
Action P(int ms) { return {Action::Kind::Pause, milliseconds(ms), {}}; }

const Bytes kRecord1 = test::DataPacket('B', 0x0000, {0x01, 0x02, 0x03});
const Bytes kRecord2 = test::DataPacket('B', 0x0010, {0x0D, 0x0D, 0x0D});  // carriage returns in its data

// Query answered after 4 ms; the record answered twice (a wrong echo, then the
// right one after 2 ms more); its repeat gets nothing; the acknowledge last.
RecordedRun SmallRun() {
  RecordedRun run;
  run.packets = {{Text("?V\r"), 2, {{milliseconds(4), Text("VER 2101 730\r")}}},
                 {kRecord1, 4, {{milliseconds(3), Text(":F8\r")}, {milliseconds(5), Text(":F7\r")}}},
                 {kRecord1, 7, {}},
                 {kRecord2, 8, {{milliseconds(0), Text(":C0\r")}}}};
  return run;
}

class Replay : public ::testing::Test {
 protected:
  Replay() {
    replay.OnParting([this](const Parting& p) { heard.push_back(p); });
  }
  std::vector<Action> Serial(const Bytes& bytes) { return replay.OnSerialBytes(bytes); }
  std::vector<Action> Datagram(const Bytes& packet, std::uint16_t passcode = 0x1234) {
    Bytes datagram{static_cast<std::uint8_t>(passcode >> 8U), static_cast<std::uint8_t>(passcode & 0xFFU)};
    datagram.insert(datagram.end(), packet.begin(), packet.end());
    return replay.OnDatagram(datagram);
  }

  LogReplay replay{SmallRun(), 0x1234};
  std::vector<Parting> heard;
};

TEST_F(Replay, AnswersEachPacketAsRecordedOnTheSerialLine) {
  EXPECT_EQ(Serial(Text("?V\r")), (std::vector<Action>{P(4), W("VER 2101 730\r")}));
  EXPECT_EQ(Serial(kRecord1), (std::vector<Action>{P(3), W(":F8\r"), P(2), W(":F7\r")}));
  EXPECT_TRUE(Serial(kRecord1).empty());
  EXPECT_EQ(Serial(kRecord2), (std::vector<Action>{W(":C0\r")}));
  EXPECT_FALSE(replay.Parted());
  EXPECT_EQ(replay.PacketsMatched(), 4u);
  EXPECT_TRUE(heard.empty());
}

TEST_F(Replay, SerialPacketsMayArriveInAnyPieces) {
  // The query and the start of the record in one read, the rest of the record in another.
  const Bytes first = test::Concat({Text("?V\r"), Bytes(kRecord1.begin(), kRecord1.begin() + 4)});
  EXPECT_EQ(Serial(first), (std::vector<Action>{P(4), W("VER 2101 730\r")}));
  EXPECT_TRUE(replay.HasPartialPacket());
  EXPECT_EQ(Serial(Bytes(kRecord1.begin() + 4, kRecord1.end())),
            (std::vector<Action>{P(3), W(":F8\r"), P(2), W(":F7\r")}));
  EXPECT_FALSE(replay.HasPartialPacket());
  EXPECT_EQ(replay.PacketsMatched(), 2u);
}

TEST_F(Replay, AnswersEachDatagramAsRecordedAndRejectsAWrongPasscode) {
  EXPECT_TRUE(Datagram(Text("?V\r"), 0x1235).empty());
  EXPECT_EQ(Datagram(Text("?V\r")), (std::vector<Action>{P(4), W("VER 2101 730\r")}));
  EXPECT_EQ(Datagram(kRecord1), (std::vector<Action>{P(3), W(":F8\r"), P(2), W(":F7\r")}));
  EXPECT_EQ(replay.GetTranscript().Rejected(), 1u);
  EXPECT_EQ(replay.PacketsMatched(), 2u);
}

// Where the updater parts from the log, on either link: the packet's number,
// the log's line, what was expected and what came, said once; nothing is
// answered from then on.
struct PartingCase {
  const char* name;
  bool udp;
  std::vector<Bytes> sent;  // what the updater sends, one write or datagram each
  bool idle;                // the serial line then goes quiet
  std::uint64_t packet;
  std::size_t logLine;
  Bytes expected;
  Bytes came;
  std::size_t writesBefore = 1;  // answers that went out before the parting
};

void PrintTo(const PartingCase& c, std::ostream* out) { *out << c.name; }

class ReplayParting : public Replay, public ::testing::WithParamInterface<PartingCase> {};

TEST_P(ReplayParting, SaysWhereAndAnswersNothingMore) {
  const PartingCase& c = GetParam();
  std::vector<Action> actions;
  for (const Bytes& bytes : c.sent) {
    const auto more = c.udp ? Datagram(bytes) : Serial(bytes);
    actions.insert(actions.end(), more.begin(), more.end());
  }
  if (c.idle) {
    EXPECT_TRUE(replay.OnSerialIdle().empty());
  }
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_TRUE(replay.Parted());
  EXPECT_EQ(heard[0].packet, c.packet);
  EXPECT_EQ(heard[0].logLine, c.logLine);
  EXPECT_EQ(heard[0].expected, c.expected);
  EXPECT_EQ(heard[0].came, c.came);

  // Only the packets before the parting were answered.
  std::size_t writes = 0;
  for (const Action& a : actions) writes += a.kind == Action::Kind::Write ? 1 : 0;
  EXPECT_EQ(writes, c.writesBefore);
  const auto after = c.udp ? Datagram(Text("?V\r")) : Serial(Text("?V\r"));
  EXPECT_TRUE(after.empty());
  EXPECT_EQ(heard.size(), 1u);
}

const Bytes kOtherRecord = test::DataPacket('B', 0x0020, {0x01, 0x02, 0x03});

INSTANTIATE_TEST_SUITE_P(
    Links, ReplayParting,
    ::testing::Values(
        // The record's address differs from its fourth byte on: the packet shows whole.
        PartingCase{"SerialOtherRecord", false, {Text("?V\r"), kOtherRecord}, false, 2, 4, kRecord1, kOtherRecord},
        // The packet that parts arrives in pieces; it is told once it is complete.
        PartingCase{"SerialOtherRecordInPieces",
                    false,
                    {Text("?V\r"), Bytes(kOtherRecord.begin(), kOtherRecord.begin() + 5),
                     Bytes(kOtherRecord.begin() + 5, kOtherRecord.end())},
                    false, 2, 4, kRecord1, kOtherRecord},
        // A text where the log has a record.
        PartingCase{"SerialTextInstead", false, {Text("?V\r"), Text("XX\r")}, false, 2, 4, kRecord1, Text("XX\r")},
        // The updater stops part-way through the record and the line goes quiet.
        PartingCase{"SerialCutShort", false, {Text("?V\r"), Bytes(kRecord1.begin(), kRecord1.begin() + 6)}, true, 2,
                    4, kRecord1, Bytes(kRecord1.begin(), kRecord1.begin() + 6)},
        PartingCase{"SerialBeyondTheLog",
                    false,
                    {Text("?V\r"), kRecord1, kRecord1, kRecord2, Text("?V\r")},
                    false, 5, 0, {}, Text("?V\r"), 4},
        PartingCase{"UdpOtherRecord", true, {Text("?V\r"), kOtherRecord}, false, 2, 4, kRecord1, kOtherRecord},
        PartingCase{"UdpBeyondTheLog",
                    true,
                    {Text("?V\r"), kRecord1, kRecord1, kRecord2, Text("ZZ\r")},
                    false, 5, 0, {}, Text("ZZ\r"), 4}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReplayPartingText, NamesThePacketTheLineAndBothPackets) {
  EXPECT_EQ(DescribeParting({12, 30, {0x42, 0x10}, {0x42, 0x20, 0x0d}}, 57),
            "the updater parts from the log at packet 12 (line 30 of the log)\n"
            "  expected  42 10\n"
            "  came      42 20 0d\n"
            "no more answers from here on\n");
  EXPECT_EQ(DescribeParting({58, 0, {}, {0x3f, 0x56, 0x0d}}, 57),
            "the updater parts from the log at packet 58: the log ends after packet 57\n"
            "  came      3f 56 0d\n"
            "no more answers from here on\n");
}

}  // namespace
}  // namespace flash::radio_sim
