// The events of whole runs in virtual time: each way a run can end, and the
// events that lead to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_events.h"
#include "engine_fixture.h"
#include "ruf_samples.h"

namespace flash::testing {
namespace {

// Every event as a short word, and the events themselves where a case looks closer.
class RecordingObserver final : public RunObserver {
 public:
  // Every event except progress, as a short word in arrival order; this is what each case's events
  // list is compared with.
  std::vector<std::string> names;
  std::vector<RunProgress> progress;
  std::vector<PacketRepeated> repeats;
  std::vector<ReplyIgnored> ignored;
  std::vector<RadioIdentified> identified;
  std::vector<RunEnded> ended;

  void OnRunStarted(const RunStarted&) override { names.push_back("started"); }
  void OnRadioIdentified(const RadioIdentified& e) override {
    names.push_back("identified");
    identified.push_back(e);
  }
  // Progress is kept apart from names because it comes once per line, which would crowd the event
  // lists.
  void OnProgress(const RunProgress& e) override { progress.push_back(e); }
  void OnPacketRepeated(const PacketRepeated& e) override {
    names.push_back(e.reason == RepeatReason::TimeOut ? "repeated:time-out" : "repeated:wrong-echo");
    repeats.push_back(e);
  }
  void OnReplyIgnored(const ReplyIgnored& e) override {
    names.push_back(std::string("ignored:") + IgnoredReasonName(e.reason));
    ignored.push_back(e);
  }
  void OnLinkLost(const LinkLost&) override { names.push_back("link-lost"); }
  void OnVerifyPassStarted(const VerifyPassStarted& e) override {
    names.push_back(std::string("verify-pass:") + VerifyPassReasonName(e.reason));
  }
  void OnRunEnded(const RunEnded& e) override {
    names.push_back(std::string("ended:") + OutcomeName(e.outcome));
    ended.push_back(e);
  }
};

using Responder = ScriptedRadio::Responder;

// responder scripts the radio, and nullptr leaves it silent. setUp may be a no-op, and check may
// be null when the event list says enough.
struct EventCase {
  const char* name;
  int command;
  std::string file;
  std::string fileName;
  Responder responder;
  std::function<void(FlashEngine&, TestHost&, ScriptedRadio&)> setUp;  // before the command
  std::vector<std::string> events;  // every event but progress, in order
  std::function<void(const RunEnded&, const RecordingObserver&)> check;
};

// special returns an empty optional to let CorrectReply answer. It returns an optional holding an
// empty string optional to say nothing, or one holding a string to reply with that string.
Responder Except(std::function<std::optional<std::optional<std::string>>(const std::vector<std::uint8_t>&)> special,
                 int model = 710) {
  return [=](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    if (auto reply = special(packet)) return *reply;
    return ScriptedRadio::CorrectReply(packet, model);
  };
}

std::vector<EventCase> Cases() {
  const std::string damaged = ":020000021000EC\r\n:10010000214601360121470136007EFE09D2190141\r\n:00000001FF\r\n";
  const auto none = [](FlashEngine&, TestHost&, ScriptedRadio&) {};
  // Matches the packet of the first data record, a 'B' packet whose byte 3 is 0x00.
  const auto firstRecord = [](const std::vector<std::uint8_t>& p) { return p[0] == 'B' && p[3] == 0x00; };
  std::vector<std::string> sevenTimeOuts(7, "repeated:time-out");
  // A radio that goes silent mid-run: seven time-out repeats after the identify, then the run ends
  // as a communication failure.
  std::vector<std::string> silentMidRun{"started", "identified"};
  silentMidRun.insert(silentMidRun.end(), sevenTimeOuts.begin(), sevenTimeOuts.end());
  silentMidRun.push_back("ended:communication-failure");
  return {
      {"Success", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf", ScriptedRadio::CorrectRadio(710), none,
       {"started", "identified", "ended:success"},
       [](const RunEnded& e, const RecordingObserver& o) {
         EXPECT_EQ(o.progress.back().linesProcessed, 4);
         EXPECT_EQ(o.progress.back().bytesSent, 3U + 3U + 9U + 23U + 23U);
         EXPECT_EQ(o.identified[0].modelName, "Tarsel 710");
         EXPECT_TRUE(o.identified[0].matchesFile);
         EXPECT_EQ(e.mode, RunMode::Program);
       }},
      {"LinesGivenUp", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf",
       Except([&](const std::vector<std::uint8_t>& p) -> std::optional<std::optional<std::string>> {
         if (firstRecord(p)) return std::optional<std::string>(":00\r");
         return std::nullopt;
       }),
       none,
       {"started", "identified", "repeated:wrong-echo", "repeated:wrong-echo", "repeated:wrong-echo", "ended:failed"},
       [](const RunEnded& e, const RecordingObserver& o) {
         EXPECT_EQ(e.linesGivenUp, 1);
         EXPECT_FALSE(e.fileChecksumErrors);
         EXPECT_EQ(o.repeats[2].line, 3);
         EXPECT_EQ(o.repeats[2].sends, 4);
       }},
      {"FileChecksumErrorInAVerify", ID_VERIFY_PROGRAM, damaged, "710_a.ruf", ScriptedRadio::CorrectRadio(710), none,
       {"started", "identified", "ended:failed"},
       [](const RunEnded& e, const RecordingObserver&) {
         EXPECT_TRUE(e.fileChecksumErrors);
         EXPECT_EQ(e.linesGivenUp, 0);
         EXPECT_EQ(e.mode, RunMode::Verify);
       }},
      {"SilentMidRun", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf",
       Except([&](const std::vector<std::uint8_t>& p) -> std::optional<std::optional<std::string>> {
         // An engaged outer optional with an empty inner one: the first record is never answered.
         if (firstRecord(p)) return std::optional<std::string>();
         return std::nullopt;
       }),
       none, silentMidRun,
       [](const RunEnded& e, const RecordingObserver&) {
         EXPECT_EQ(e.line, 3);
         EXPECT_EQ(e.sends, 8);
       }},
      {"VersionQueryUnanswered", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf", nullptr, none,
       {"started", "repeated:time-out", "ended:communication-failure"},
       [](const RunEnded& e, const RecordingObserver& o) {
         EXPECT_EQ(e.line, 0);
         EXPECT_EQ(o.repeats[0].line, 0);
       }},
      {"ModelMismatch", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf", ScriptedRadio::CorrectRadio(720), none,
       {"started", "identified", "ended:model-mismatch"},
       [](const RunEnded& e, const RecordingObserver& o) {
         EXPECT_EQ(e.fileModel, 710);
         EXPECT_EQ(e.radioModel, 720);
         EXPECT_FALSE(o.identified[0].matchesFile);
         EXPECT_EQ(o.identified[0].modelName, "Brennik 720");
       }},
      {"FileRefused", ID_UPDATE_RADIO, damaged, "710_a.ruf", ScriptedRadio::CorrectRadio(710), none,
       {"started", "ended:file-refused"},
       [](const RunEnded& e, const RecordingObserver&) {
         EXPECT_EQ(e.line, 2);
         EXPECT_NE(e.reason.find("checksum"), std::string::npos);
       }},
      {"LinkUnavailable", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf", ScriptedRadio::CorrectRadio(710),
       [](FlashEngine&, TestHost&, ScriptedRadio& radio) { radio.openResult = false; },
       {"started", "ended:link-unavailable"}, nullptr},
      {"NotJudged", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf", ScriptedRadio::CorrectRadio(710),
       [](FlashEngine& engine, TestHost&, ScriptedRadio&) { engine.Run().IgnoreErrors = 1; },
       {"started", "ended:not-judged"}, nullptr},
      {"StoppedByTheOperator", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf",
       Except([&](const std::vector<std::uint8_t>& p) -> std::optional<std::optional<std::string>> {
         if (firstRecord(p)) return std::optional<std::string>();
         return std::nullopt;
       }),
       [](FlashEngine& engine, TestHost& host, ScriptedRadio&) {
         host.Schedule(2000, [&engine] { engine.StopByOperator("stopped in a test"); });
       },
       {"started", "identified", "ended:stopped"},
       [](const RunEnded& e, const RecordingObserver&) { EXPECT_EQ(e.line, 3); }},
      {"LinkLost", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf", ScriptedRadio::CorrectRadio(710),
       [](FlashEngine& engine, TestHost& host, ScriptedRadio&) {
         // The link drops 3 ms into the run, after identification, and the reason given is carried
         // through to the end event.
         host.Schedule(3, [&engine] { engine.OnLinkLost("The serial port has gone away."); });
       },
       {"started", "identified", "link-lost", "ended:communication-failure"},
       [](const RunEnded& e, const RecordingObserver&) { EXPECT_EQ(e.reason, "The serial port has gone away."); }},
      // An answer twice is an extra: the update is verified to decide, and the
      // verify's own extra leaves it not confirmed.
      {"AReplyTwiceEveryTime", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf",
       [](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
         const auto reply = ScriptedRadio::CorrectReply(packet, 710);
         // Only 'A' packets get a doubled answer, in both the update and the verify pass after it.
         // Sendings still equal answers, and the second copy counts as one extra.
         if (packet[0] == 'A') return *reply + *reply;
         return reply;
       },
       none,
       {"started", "identified", "ignored:extra", "verify-pass:not-confirmed", "identified", "ignored:extra",
        "ended:not-confirmed"},
       [](const RunEnded& e, const RecordingObserver&) {
         EXPECT_EQ(e.mode, RunMode::Program);
         EXPECT_TRUE(e.verifyPassRan);
         EXPECT_EQ(e.verifyPassReason, VerifyPassReason::NotConfirmed);
         EXPECT_EQ(e.extraAnswers, 1);
         EXPECT_EQ(e.sendings, e.answers);
       }},
      {"AReplyTwiceOnce", ID_UPDATE_RADIO, kIntelHexFile, "710_a.ruf",
       [twice = std::make_shared<bool>(false)](const std::vector<std::uint8_t>& packet,
                                               std::size_t) -> std::optional<std::string> {
         const auto reply = ScriptedRadio::CorrectReply(packet, 710);
         if (packet[0] == 'A' && !*twice) {
           *twice = true;
           return *reply + *reply;
         }
         return reply;
       },
       none, {"started", "identified", "ignored:extra", "verify-pass:not-confirmed", "identified", "ended:success"},
       [](const RunEnded& e, const RecordingObserver&) {
         EXPECT_TRUE(e.verifyPassRan);
         // The update's extra started the verify pass, but the pass itself had none, so the run
         // ends as a success with zero extras.
         EXPECT_EQ(e.extraAnswers, 0);
       }},
  };
}

class RunEventsTable : public EngineFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(RunEventsTable, EachOutcomeAndTheEventsThatLeadToIt) {
  const EventCase& c = GetParam();
  RecordingObserver observer;
  engine.SetObserver(&observer);
  radio.responder = c.responder;
  c.setUp(engine, host, radio);
  StartRun(c.command, c.file, c.fileName);
  // 100 ms steps, capped at 1200 steps (120 s of virtual time), so a run that never ends fails the
  // next ASSERT instead of hanging.
  for (int step = 0; step < 1200 && engine.RunActive(); ++step) host.Advance(100);
  ASSERT_FALSE(engine.RunActive());
  EXPECT_EQ(observer.names, c.events);
  ASSERT_EQ(observer.ended.size(), 1u) << "exactly one end";
  if (c.check) {
    c.check(observer.ended[0], observer);
  }
  // Detached before the local observer goes out of scope.
  engine.SetObserver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RunEventsTable, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

struct IdentifyCase {
  const char* name;
  Responder responder;
  std::string file;
  std::vector<std::string> events;
  std::vector<std::string> sent;
  bool matchesFile;
};

class IdentifyTable : public EngineFixture, public ::testing::WithParamInterface<IdentifyCase> {};

// Identify asks and listens: the version query, repeated once if need be, and nothing else.
TEST_P(IdentifyTable, AsksTheRadioAndSendsNothingElse) {
  // Busy is 1 while the identify runs and back to 0 once it ends, with no dialog or message box
  // shown.
  const IdentifyCase& c = GetParam();
  RecordingObserver observer;
  engine.SetObserver(&observer);
  radio.responder = c.responder;
  engine.Identify(c.file);
  EXPECT_EQ(run().Busy, 1);
  for (int step = 0; step < 300 && engine.RunActive(); ++step) host.Advance(100);
  EXPECT_FALSE(engine.RunActive());
  EXPECT_EQ(observer.names, c.events);
  EXPECT_EQ(SentTexts(), c.sent);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(host.messageBoxes.empty());
  EXPECT_EQ(run().Busy, 0);
  const bool heard = std::find(c.events.begin(), c.events.end(), "identified") != c.events.end();
  ASSERT_EQ(observer.identified.size(), heard ? 1u : 0u);
  if (heard) {
    EXPECT_EQ(observer.identified[0].matchesFile, c.matchesFile);
  }
  // A run afterwards starts as usual.
  EXPECT_TRUE(engine.CommandEnabled(ID_UPDATE_RADIO));
  engine.SetObserver(nullptr);
}

// A 730 radio matches "/x/730_main.ruf", but not an empty file name or a 720 radio. A silent radio
// gets the query twice, and then the identify ends as a communication failure.
INSTANTIATE_TEST_SUITE_P(
    Radios, IdentifyTable,
    ::testing::Values(
        IdentifyCase{"Answers", ScriptedRadio::CorrectRadio(730), "/x/730_main.ruf",
                     {"started", "identified", "ended:success"}, {"?V\r"}, true},
        IdentifyCase{"AnswersWithoutAFile", ScriptedRadio::CorrectRadio(730), "",
                     {"started", "identified", "ended:success"}, {"?V\r"}, false},
        IdentifyCase{"OtherModel", ScriptedRadio::CorrectRadio(720), "/x/730_main.ruf",
                     {"started", "identified", "ended:success"}, {"?V\r"}, false},
        IdentifyCase{"Silent", nullptr, "", {"started", "repeated:time-out", "ended:communication-failure"},
                     {"?V\r", "?V\r"}, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Error checking off does not stop identify from reading the answer: CorrectRadio(730) gives model
// 730 and DSP version 2101 after one query.
TEST_F(EngineFixture, IdentifyWithErrorCheckingOffStillReadsTheReply) {
  run().IgnoreErrors = 1;
  RecordingObserver observer;
  engine.SetObserver(&observer);
  radio.responder = ScriptedRadio::CorrectRadio(730);
  engine.Identify();
  host.Advance(100);
  ASSERT_EQ(observer.identified.size(), 1u);
  EXPECT_EQ(observer.identified[0].modelCode, 730);
  EXPECT_EQ(observer.identified[0].dspVersion, 2101);
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"?V\r"});
  engine.SetObserver(nullptr);
}

TEST_F(EngineFixture, ProgressEveryLineAndNothingWhenTheDialogIsCancelled) {
  RecordingObserver observer;
  engine.SetObserver(&observer);
  // Without a chosen file, the command emits no event at all, not even "started".
  engine.OnCommand(ID_UPDATE_RADIO);  // no file chosen
  EXPECT_TRUE(observer.names.empty());
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  host.Advance(1000);
  std::vector<int> lines;
  for (const auto& p : observer.progress) lines.push_back(p.linesProcessed);
  // Before each line (comment, segment, two records, end record), then at the end.
  EXPECT_EQ(lines, (std::vector<int>{0, 0, 1, 2, 3, 4}));
  engine.SetObserver(nullptr);
}

}  // namespace
}  // namespace flash::testing
