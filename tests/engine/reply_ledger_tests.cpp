// The books of a checked run, on their own: what was sent, what came back and
// when, and what each answer is booked as; then whether the books are exact.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine/reply_ledger.h"

namespace flash {
namespace {

struct Send {
  PacketKind kind;
  std::uint8_t echo = 0;
  bool repeat = false;
  std::int64_t atMs = 0;
};
struct Answer {
  const char* reply;
  std::int64_t atMs;
  Verdict verdict;
};
// How long the next packet waits, asked at atMs with the hold begun then.
struct Wait {
  std::int64_t atMs;
  std::int64_t waitMs;
};
using Step = std::variant<Send, Answer, Wait>;

struct LedgerCase {
  const char* name;
  std::vector<Step> steps;
  ReplyLedger::Counts end;  // sendings, answers, extras, presumed lost
};

std::uint8_t EchoOf(const char* reply) {
  const std::string text(reply);
  return text.size() >= 3 && text[0] == ':' ? static_cast<std::uint8_t>(std::stoi(text.substr(1, 2), nullptr, 16)) : 0;
}

constexpr PacketKind kRecord = PacketKind::Record;

std::vector<LedgerCase> Cases() {
  return {
      {"EachAnswerConfirmsItsPacket",
       {Send{PacketKind::VersionQuery}, Answer{"VER 2101 730\r", 5, Verdict::Confirms}, Send{PacketKind::Acknowledge, 0, false, 5},
        Answer{"READY\r", 9, Verdict::Confirms}, Send{kRecord, 0x40, false, 9}, Wait{9, 0},
        Answer{":40\r", 17, Verdict::Confirms}, Send{kRecord, 0x28, false, 17}, Answer{":28\r", 25, Verdict::Confirms}},
       {4, 4, 0, 0}},
      // The next packet goes out at once: nothing irregular has happened.
      {"NoWaitOnACleanLinkEvenForAnEqualChecksum",
       {Send{kRecord, 0x40}, Answer{":40\r", 8, Verdict::Confirms}, Wait{8, 0}, Send{kRecord, 0x40, false, 8},
        Answer{":40\r", 16, Verdict::Confirms}},
       {2, 2, 0, 0}},
      // A copy of the last answer while the next record, of another checksum,
      // is outstanding: no sending owes it, so it is that record's wrong echo.
      {"ACopyIsTheOutstandingRecordsWrongEcho",
       {Send{kRecord, 0x40}, Answer{":40\r", 8, Verdict::Confirms}, Send{kRecord, 0x28, false, 8},
        Answer{":40\r", 9, Verdict::WrongEcho}, Send{kRecord, 0x28, true, 9}, Answer{":28\r", 16, Verdict::Confirms},
        Wait{16, 100}, Answer{":28\r", 17, Verdict::Extra}, Wait{17, 100}, Wait{117, 0}},
       {3, 3, 1, 0}},
      // The copy confirms a record that shares its checksum; the record's own
      // (wrong) answer then has no sending to own it.
      {"ACopyThatConfirmsLeavesTheRealAnswerAnExtra",
       {Send{kRecord, 0x40}, Answer{":40\r", 8, Verdict::Confirms}, Send{kRecord, 0x40, false, 8},
        Answer{":40\r", 9, Verdict::Confirms}, Answer{":41\r", 16, Verdict::Extra}},
       {2, 2, 1, 0}},
      // A late answer to the first sending of a repeated packet is booked to
      // it; the repeat's answer to the repeat, even after the next packet went out.
      {"LateAnswersAreBookedAgainstTheirSendings",
       {Send{kRecord, 0x40}, Send{kRecord, 0x40, true, 5000}, Answer{":40\r", 6000, Verdict::Confirms}, Wait{6000, 0},
        Send{kRecord, 0x28, false, 6000}, Answer{":40\r", 6001, Verdict::EarlierSending},
        Answer{":28\r", 6008, Verdict::Confirms}},
       {3, 3, 0, 0}},
      // An answer that never came to one sending of a repeated packet was lost:
      // allowed, and presumed once a later packet has its answer.
      {"ALostAnswerOfARepeatedPacketIsAllowed",
       {Send{kRecord, 0x40}, Send{kRecord, 0x40, true, 5000}, Answer{":40\r", 5008, Verdict::Confirms},
        Send{kRecord, 0x28, false, 5008}, Answer{":28\r", 5016, Verdict::Confirms}},
       {3, 2, 0, 1}},
      // The still-owed answer takes an equal echo first: the next record waits for its own.
      {"AnOwedAnswerIsBookedBeforeTheNextRecordsEqualEcho",
       {Send{kRecord, 0x40}, Send{kRecord, 0x40, true, 5000}, Answer{":40\r", 5008, Verdict::Confirms},
        Send{kRecord, 0x40, false, 5008}, Answer{":40\r", 5016, Verdict::EarlierSending},
        Send{kRecord, 0x40, true, 10016}, Answer{":40\r", 10024, Verdict::Confirms}},
       {4, 3, 0, 1}},
      // Stray answers of another kind: owed by no sending.
      {"AStrayAnswerOfAnotherKindIsAnExtra",
       {Send{kRecord, 0x40}, Answer{"E\r", 3, Verdict::Extra}, Answer{":40\r", 8, Verdict::Confirms}},
       {1, 1, 1, 0}},
      {"AStrayEchoWithNothingOutstandingIsAnExtra",
       {Send{PacketKind::Segment}, Answer{"A\r", 3, Verdict::Confirms}, Answer{":40\r", 8, Verdict::Extra}},
       {1, 1, 1, 0}},
      // The radio's bad-command reply answers the sending; the time-out repeats it.
      {"ABadCommandReplyAnswersTheSending",
       {Send{kRecord, 0x40}, Answer{"Z\r", 3, Verdict::Refused}, Send{kRecord, 0x40, true, 5000},
        Answer{":40\r", 5008, Verdict::Confirms}},
       {2, 2, 0, 0}},
      {"JunkIsNoAnswer", {Send{kRecord, 0x40}, Answer{"\x01junk\r", 3, Verdict::NoAnswer}}, {1, 0, 0, 1}},
      // A text may be answered: one answer per text, not an echo but the
      // unlock's ":00"; the next packet waits for it until the link is quiet.
      {"ATextMayHaveOneAnswerAndHoldsTheNextPacket",
       {Send{kRecord, 0x40}, Answer{":40\r", 8, Verdict::Confirms}, Send{PacketKind::Text, 0, false, 8},
        Wait{8, 100}, Answer{":00\r", 20, Verdict::TextAnswer}, Wait{20, 0}, Answer{"OK\r", 30, Verdict::NoAnswer},
        Answer{"READY\r", 40, Verdict::Extra}},
       {1, 1, 1, 0}},
      {"AnEchoAfterATextIsAnExtra",
       {Send{kRecord, 0x40}, Answer{":40\r", 8, Verdict::Confirms}, Send{PacketKind::Text, 0, false, 8},
        Answer{":40\r", 9, Verdict::Extra}},
       {1, 1, 1, 0}},
      // Four wrong echoes: each is booked against a sending of the record.
      {"WrongEchoesEachAnswerASending",
       {Send{kRecord, 0x40}, Answer{":41\r", 8, Verdict::WrongEcho}, Send{kRecord, 0x40, true, 8},
        Answer{":41\r", 16, Verdict::WrongEcho}, Send{kRecord, 0x40, true, 16}, Answer{":40\r", 24, Verdict::Confirms},
        Wait{24, 100}},
       {3, 3, 0, 0}},
      // The quiet window follows the longest recent round trip, up to the time-out.
      {"TheQuietWindowFollowsASlowRadio",
       {Send{kRecord, 0x40}, Answer{":41\r", 2000, Verdict::WrongEcho}, Send{kRecord, 0x40, true, 2000},
        Answer{":40\r", 4000, Verdict::Confirms}, Wait{4000, 5000}},
       {2, 2, 0, 0}},
  };
}

class ReplyLedgerTable : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(ReplyLedgerTable, BooksEveryAnswer) {
  ReplyLedger ledger;
  int step = 0;
  for (const Step& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++step));
    if (const auto* send = std::get_if<Send>(&s)) {
      ledger.Sent(send->kind, send->echo, send->repeat, send->kind == PacketKind::Text ? 10000 : 5000, send->atMs);
    } else if (const auto* answer = std::get_if<Answer>(&s)) {
      ledger.Arrived(answer->atMs);
      EXPECT_EQ(ledger.Judge(ClassifyReply(answer->reply), EchoOf(answer->reply), answer->atMs), answer->verdict)
          << answer->reply;
    } else if (const auto* wait = std::get_if<Wait>(&s)) {
      EXPECT_EQ(ledger.WaitBefore(wait->atMs, wait->atMs), wait->waitMs);
    }
  }
  const ReplyLedger::Counts totals = ledger.Totals();
  const ReplyLedger::Counts& end = GetParam().end;
  EXPECT_EQ(totals.sendings, end.sendings);
  EXPECT_EQ(totals.answers, end.answers);
  EXPECT_EQ(totals.extras, end.extras);
  EXPECT_EQ(totals.presumedLost, end.presumedLost);
  EXPECT_EQ(ledger.Exact(), end.extras == 0);
}

INSTANTIATE_TEST_SUITE_P(Books, ReplyLedgerTable, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The end of a run listens until the link has been quiet for the window, but
// a link that never goes quiet cannot hold it for more than three windows.
TEST(ReplyLedgerEnd, ListensForAQuietWindowAndNoLongerThanThree) {
  ReplyLedger ledger;
  ledger.Sent(kRecord, 0x40, false, 5000, 0);
  ledger.Arrived(8);
  ASSERT_EQ(ledger.Judge(ReplyKind::Echo, 0x40, 8), Verdict::Confirms);
  EXPECT_EQ(ledger.QuietWindowMs(), 100);
  EXPECT_EQ(ledger.WaitBeforeEnd(8, 8), 100);
  EXPECT_EQ(ledger.WaitBeforeEnd(8, 108), 0);
  for (std::int64_t at = 50; at <= 400; at += 50) ledger.Arrived(at);  // junk, never quiet
  EXPECT_EQ(ledger.WaitBeforeEnd(8, 300), 8 + 300 - 300);
  EXPECT_EQ(ledger.WaitBeforeEnd(8, 308), 0);
}

}  // namespace
}  // namespace flash
