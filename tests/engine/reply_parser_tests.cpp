// How each reply chunk is judged: advance, repeat or wait, and the version reply.

#include <gtest/gtest.h>

#include <string>

#include "engine/radio_models.h"
#include "engine_fixture.h"

namespace flash::testing {
namespace {

constexpr const char* kTwoRecords =
    ":10010000214601360121470136007EFE09D2190140\r\n"
    ":100110002146017E17C20001FF5F16002148011928\r\n";

// Advance means the next line's packet goes out, Repeat means the same packet is sent again, and
// Wait means nothing new is sent and the response timer keeps running, as the test's switch
// checks.
enum class Outcome { Advance, Repeat, Wait };

// The outstanding packets a reply is judged against: a data record, an extended segment address
// record, and the two commands that begin with '#'.
constexpr const char* kRecord = ":10010000214601360121470136007EFE09D2190140";  // echo 40
constexpr const char* kSegment = ":020000021000EC";
constexpr const char* kErase = "#E000000";
constexpr const char* kGo = "#G00000000";

// One row of the reply table: the line sent first, the chunk the radio answers with, and what the
// engine must do next.
struct ReplyCase {
  const char* name;
  const char* outstanding;  // the line whose packet awaits its answer
  std::string reply;
  Outcome outcome;
};

// A reply moves the run on only when it answers the kind of packet outstanding;
// any other is late, copied or stray, and the run keeps waiting.
class ReplyClassificationTest : public EngineFixture, public ::testing::WithParamInterface<ReplyCase> {};

// The stream holds the outstanding line and then the record at 0110. An Advance therefore shows as
// a second packet whose byte 3 is 0x10, unlike the 0x00 of a record at 0100. A Repeat shows as a
// copy of the first packet, and a Wait shows as no second packet at all.
TEST_P(ReplyClassificationTest, MovesTheRunAsTheReplySays) {
  BeginStreaming(RunMode::Program, std::string(GetParam().outstanding) + "\r\n" +
                                       ":100110002146017E17C20001FF5F16002148011928\r\n");
  engine.ProcessLine();  // the outstanding packet is sent
  // Set before the reply so that the EchoWithoutDigitsUsesLastEcho case, ":\r", has 40 to fall
  // back on, which matches kRecord's checksum.
  run().LastEcho = 0x40;
  engine.ParseRadioReply(GetParam().reply);
  const auto sent = SentTexts();
  switch (GetParam().outcome) {
    case Outcome::Advance:
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(static_cast<unsigned char>(sent[1][3]), 0x10u) << "the next record's address";
      break;
    case Outcome::Repeat:
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[1], sent[0]);
      break;
    case Outcome::Wait:
      EXPECT_EQ(sent.size(), 1u);
      EXPECT_TRUE(host.TimerRunning(TIMER_RESPONSE));
      break;
  }
}

// Reading the rows together: only the reply kind that fits the outstanding packet advances. "A"
// fits a segment record, "E" an erase, "G" a go, and ":" with the checksum fits a record. Only two
// digits after ':' are read, so ":407" still advances. READY anywhere in the chunk wins over a
// good echo, so ":40READY" waits. Matching is case-sensitive, so "ready" waits too. Upper- and
// lower-case hex digits are both read as the echo.
INSTANTIATE_TEST_SUITE_P(
    ByKind, ReplyClassificationTest,
    ::testing::Values(ReplyCase{"GoodEcho", kRecord, ":40\r", Outcome::Advance},
                      ReplyCase{"GoodEchoAfterBlank", kRecord, ": 40\r", Outcome::Advance},
                      ReplyCase{"EchoReadsTwoDigitsOnly", kRecord, ":407\r", Outcome::Advance},
                      ReplyCase{"EchoWithoutDigitsUsesLastEcho", kRecord, ":\r", Outcome::Advance},
                      ReplyCase{"BadEcho", kRecord, ":41\r", Outcome::Repeat},
                      ReplyCase{"ReadyForARecord", kRecord, "READY\r", Outcome::Wait},
                      ReplyCase{"ReadyAnywhereIsReady", kRecord, ":40READY\r", Outcome::Wait},
                      ReplyCase{"LowerCaseReadyNotUnderstood", kRecord, "ready\r", Outcome::Wait},
                      ReplyCase{"ErasedForARecord", kRecord, "E\r", Outcome::Wait},
                      ReplyCase{"GoForARecord", kRecord, "G\r", Outcome::Wait},
                      ReplyCase{"AddressForARecord", kRecord, "A\r", Outcome::Wait},
                      ReplyCase{"DspForARecord", kRecord, "DSP VER 1\r", Outcome::Wait},
                      ReplyCase{"BadCommand", kRecord, "Z\r", Outcome::Wait},
                      ReplyCase{"SReply", kRecord, "S\r", Outcome::Wait},
                      ReplyCase{"Empty", kRecord, "", Outcome::Wait},
                      ReplyCase{"Garbage", kRecord, "\x01\x02junk\r", Outcome::Wait},
                      ReplyCase{"AddressForASegment", kSegment, "A\r", Outcome::Advance},
                      ReplyCase{"EchoForASegment", kSegment, ":EC\r", Outcome::Wait},
                      ReplyCase{"ErasedForAnErase", kErase, "E\r", Outcome::Advance},
                      ReplyCase{"EchoForAnErase", kErase, ":00\r", Outcome::Wait},
                      ReplyCase{"AddressForAnErase", kErase, "A\r", Outcome::Wait},
                      ReplyCase{"GoForAGo", kGo, "G\r", Outcome::Advance},
                      ReplyCase{"ErasedForAGo", kGo, "E\r", Outcome::Wait},
                      // One chunk, two replies: the stray one is set aside, the answer counts.
                      ReplyCase{"StrayThenAnswerInOneChunk", kRecord, "E\r:40\r", Outcome::Advance}),
    [](const auto& param) { return std::string(param.param.name); });

// The first record holds one data byte, C5, at address 0, and its checksum is 3A. Each reply
// writes 3A in upper or lower case, after a blank, or with an extra digit, and each must be taken
// as the echo without a retry.
TEST_F(EngineFixture, EchoDigitsInEitherCase) {
  for (const char* reply : {":3A\r", ":3a\r", ": 3A\r", ":3A7\r"}) {
    BeginStreaming(RunMode::Program, ":01000000C53A\r\n:01000100C539\r\n");  // checksum 3A, then 39
    engine.ProcessLine();
    ASSERT_EQ(run().ExpectedEcho, 0x3A);
    engine.ParseRadioReply(reply);
    EXPECT_EQ(run().LastEcho, 0x3A) << reply;
    EXPECT_EQ(run().ChecksumRetries, 0) << reply;
    // Each pass clears what was sent and closes the file, so the next BeginStreaming starts with
    // no packets and no open file.
    radio.sent.clear();
    run().RufFile.Close();
  }
}

// Every chunk is traced as " R> " followed by the hex of its bytes and a CR. The empty chunk gives
// a bare " R> " and is followed by the not-understood note. "VER 1234\r" is then traced as its
// nine bytes ending in 0D.
TEST_F(EngineFixture, ReceivedTraceAndUnderstoodNote) {
  BeginStreaming(RunMode::Program, kTwoRecords);
  engine.ParseRadioReply("");
  engine.ParseRadioReply("VER 1234\r");
  const auto lines = CommsLinesUnstamped();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], " R> \r");
  EXPECT_EQ(lines[2], "[[serial response parser  I didn't understand the response ]]");
  EXPECT_EQ(lines[3], " R> 56 45 52 20 31 32 33 34 0D \r");
}

// previousModel is the RadioModel before the reply; dspVersion and radioModel are the values
// expected after it.
struct VersionCase {
  const char* name;
  int previousModel;
  std::string reply;
  int dspVersion;
  int radioModel;
  std::string modelPane;  // empty: the model is not one the updater knows
  const char* versionText = "";  // pane 2 for a model the updater does not know
};

class VersionReplyTest : public EngineFixture, public ::testing::WithParamInterface<VersionCase> {};

// DspVersion is set to 77 first, so a reply that carries no number can show that the earlier
// version is kept rather than cleared.
TEST_P(VersionReplyTest, ReadsVersionAndModel) {
  const VersionCase& c = GetParam();
  BeginStreaming(RunMode::Program, kTwoRecords);
  run().RadioModel = c.previousModel;
  run().DspVersion = 77;
  run().FileModel = 99999;  // mismatch whatever the model: the row shows in pane 1
  engine.ParseRadioReply(c.reply);
  EXPECT_EQ(run().DspVersion, c.dspVersion);
  EXPECT_EQ(run().RadioModel, c.radioModel);
  EXPECT_EQ(host.statusPanes[kModelPane], c.modelPane);
  if (c.modelPane.empty()) {
    EXPECT_EQ(host.statusPanes[kModePane], c.versionText);
    EXPECT_TRUE(host.messageBoxes.empty());
  }
}

// "VER 1234" gives only the DSP version and keeps the earlier model. Model 0 shows as "Tarsel
// 710". An explicit 710 is not listed, so the model pane stays empty and pane 2 shows the version
// split after its thousands: 2101 becomes "2.101", and 42 becomes "0.042".
INSTANTIATE_TEST_SUITE_P(
    Fields, VersionReplyTest,
    ::testing::Values(VersionCase{"ShortFormDefaultModel", 0, "VER 1234\r", 1234, 0, "Tarsel 710"},
                      VersionCase{"ShortFormReusesEarlierModel", 720, "VER 1234\r", 1234, 720, "Brennik 720"},
                      VersionCase{"ModelZeroIsDefault", 0, "VER 2101 0\r", 2101, 0, "Tarsel 710"},
                      VersionCase{"Model710IsUnlisted", 0, "VER 2101 710\r", 2101, 710, "", "DSP VERSION 2.101"},
                      VersionCase{"UnknownModel", 0, "VER 0042 999\r", 42, 999, "", "DSP VERSION 0.042"},
                      VersionCase{"NoNumberKeepsDsp", 0, "VER\r", 77, 0, "Tarsel 710"},
                      VersionCase{"Model730", 0, "VER 2101 730\r", 2101, 730, "Model 730"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace flash::testing
