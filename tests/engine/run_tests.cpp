// Whole runs in virtual time: the bytes sent, the log, the panes, the dialogs
// and comms.txt, against radios that work, fail and fall silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/radio_models.h"
#include "engine_fixture.h"
#include "ruf_samples.h"

namespace flash::testing {
namespace {

// Adds helpers to EngineFixture for whole runs. Tests move time only through host.Advance, so
// every time in them is in virtual milliseconds.
class RunTest : public EngineFixture {
 protected:
  // Advances the clock in small steps and checks at each that a run which
  // waits for the radio has a timer running, so that it must end.
  void AdvanceWatchingTimers(std::int64_t total) {
    // The clock moves in 50 ms steps, so a total that is not a multiple of 50 overshoots to the
    // next step; 1000 gives 20 steps and 20 checks.
    for (std::int64_t t = 0; t < total; t += 50) {
      host.Advance(50);
      if (engine.RunActive()) {
        // A failing ASSERT in this void helper returns only from the helper, so the calling test
        // goes on with its own checks after the first report.
        ASSERT_TRUE(host.TimerRunning(TIMER_RESPONSE) || host.TimerRunning(TIMER_VERSION) || host.TimerRunning(TIMER_SETTLE))
            << "a run waits without a timer at " << host.NowMs() << " ms";
      }
    }
  }

  // Indices of the sent packets equal to the given text.
  std::vector<std::int64_t> TimesSent(const std::string& text) const {
    // Collects the send time atMs of each matching packet, not its index, in send order, so tests
    // can measure the gaps between repeats.
    std::vector<std::int64_t> times;
    for (const auto& packet : radio.sent) {
      if (packet.Text() == text) times.push_back(packet.atMs);
    }
    return times;
  }

  // Builds the text byte by byte so that zero bytes stay in the string; a string literal would
  // stop at the first 0x00.
  static std::string Packet(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text.push_back(static_cast<char>(b));
    return text;
  }
};

TEST_F(RunTest, ProgramRunAgainstAWorkingRadio) {
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  // Busy is already set when StartRun returns, before any time has passed.
  EXPECT_EQ(run().Busy, 1);
  AdvanceWatchingTimers(1000);

  const auto sent = SentTexts();
  // The query, the acknowledge, then three packets for the four data lines the log reports.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "?V\r");
  EXPECT_EQ(sent[1], "XX\r");
  EXPECT_EQ(sent[2], Packet({'A', 0x02, 0x00, 0x00, 0x02, 0x10, 0x00, 0xEC, 0x0D}));
  // A record packet is 'B', the record's 21 bytes as the comms lines show them, and a closing
  // carriage return: 23 bytes.
  EXPECT_EQ(static_cast<unsigned char>(sent[3][0]), 'B');
  EXPECT_EQ(sent[3].size(), 23u);
  // Byte 21 is the last byte before the carriage return; the comms lines show the radio echoing it
  // back as the text :28.
  EXPECT_EQ(static_cast<unsigned char>(sent[4][21]), 0x28);

  // Exactly one dialog, the success one.
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  EXPECT_EQ(logs.LogText(), "\r\n Flash Rom Update File - " + dir.File("710_test.ruf") +
                                "\r\n\r\n"
                                " Please be patient while your radio is being updated.\r\n\r\n"
                                " 4 total data lines in file.\r\n"
                                "  test file\r\n"
                                " End Of Code Processing, Please Standby!\r\n"
                                "4 Lines Processed in 0 Seconds\r\n"
                                " Close Communications Port\r\n"
                                " Close File\r\n");
  // The log pane shows the same text as the log.
  EXPECT_EQ(host.logPane, logs.LogText());
  // The progress pane is cleared when the run ends, while the model and mode panes keep their
  // text.
  EXPECT_EQ(host.statusPanes[kProgressPane], "");
  EXPECT_EQ(host.statusPanes[kModelPane], "Tarsel 710");
  EXPECT_EQ(host.statusPanes[kModePane], "Program Flash");
  EXPECT_EQ(run().Busy, 0);
  // After the end, the file is closed, both timers are stopped and the link has been closed
  // exactly once.
  EXPECT_FALSE(run().RufFile.IsOpen());
  EXPECT_FALSE(host.TimerRunning(TIMER_RESPONSE));
  EXPECT_FALSE(host.TimerRunning(TIMER_VERSION));
  EXPECT_EQ(radio.closes, 1);

  // R< lines hold what the engine sent, in lowercase hex; R> lines hold each reply in uppercase
  // hex. Each record's echo carries that record's last byte, 40 and then 28.
  EXPECT_EQ(CommsLinesUnstamped(),
            (std::vector<std::string>{
                "Log File Begin",
                " R< 3f 56 0d ",
                " R> 56 45 52 20 32 31 30 31 0D \r",
                " R< 58 58 0d ",
                " R> 52 45 41 44 59 0D \r",
                " R< 41 02 00 00 02 10 00 ec 0d ",
                " R> 41 0D \r",
                " R< 42 10 01 00 00 21 46 01 36 01 21 47 01 36 00 7e fe 09 d2 19 01 40 0d ",
                " R> 3A 34 30 0D \r",
                " R< 42 10 01 10 00 21 46 01 7e 17 c2 00 01 ff 5f 16 00 21 48 01 19 28 0d ",
                " R> 3A 32 38 0D \r",
                "[[reply check  Packets sent 5, answers matched 5, extra answers 0, presumed lost 0]]",
                "[[End of Processing 0 Checksum Errors Encountered. Total time 0 Seconds]]",
                "[[END OF ACTION FailureFlag=0 Total Errors=0]]",
            }));
  // The stamped form of the same line begins with a 13-character time stamp taken from the
  // fixture's clock.
  EXPECT_EQ(CommsLines()[1].substr(0, 13), "13:05:09:0042");
}

// One good file and command per row. modeByte is the first byte of every data packet in that run,
// and dataPackets is how many such packets are expected.
struct GoodRunCase {
  const char* name;
  int command;
  const std::string* file;
  int dialog;
  char modeByte;
  std::size_t dataPackets;
  const char* countLine;
};

class GoodRunTest : public RunTest, public ::testing::WithParamInterface<GoodRunCase> {};

TEST_P(GoodRunTest, EndsWithTheSuccessDialog) {
  const GoodRunCase& c = GetParam();
  StartRun(c.command, *c.file);
  AdvanceWatchingTimers(1000);
  EXPECT_EQ(host.dialogs, std::vector<int>{c.dialog});
  // Only packets led by the mode byte are counted, so the query and the acknowledge are left out.
  EXPECT_EQ(radio.SentStartingWith(static_cast<std::uint8_t>(c.modeByte)).size(), c.dataPackets);
  EXPECT_NE(logs.LogText().find(c.countLine), std::string::npos);
  EXPECT_EQ(run().Busy, 0);
  // Only verify runs are checked to clear the mode pane; the first test shows that a program run
  // leaves Program Flash there.
  if (c.command == ID_VERIFY_PROGRAM) {
    EXPECT_EQ(host.statusPanes[kModePane], "");
  }
}

// The lambda names each instance after its case, so a failure reads as
// Files/GoodRunTest.EndsWithTheSuccessDialog/SRecordProgram.
INSTANTIATE_TEST_SUITE_P(
    Files, GoodRunTest,
    ::testing::Values(
        GoodRunCase{"IntelHexProgram", ID_UPDATE_RADIO, &kIntelHexFile, IDD_UPDATE_SUCCESS, 'B', 2, " 4 total data lines"},
        GoodRunCase{"IntelHexVerify", ID_VERIFY_PROGRAM, &kIntelHexFile, IDD_VERIFY_SUCCESS, 'V', 2, " 4 total data lines"},
        GoodRunCase{"SRecordProgram", ID_UPDATE_RADIO, &kSRecordFile, IDD_UPDATE_SUCCESS, 'S', 3, " 3 total data lines"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RunTest, FourBadEchoesGiveUpTheLineAndFailTheRun) {
  // Byte 3 of a 'B' packet is 00 in the first record and 10 in the second (see the comms lines
  // above), so only the first record gets the wrong echo.
  radio.responder = [](const std::vector<std::uint8_t>& packet, std::size_t index) -> std::optional<std::string> {
    if (packet[0] == 'B' && packet[3] == 0x00) return std::string(":00\r");  // record 1: always wrong
    return ScriptedRadio::CorrectReply(packet, 710);
    (void)index;
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  AdvanceWatchingTimers(1000);
  const auto records = radio.SentStartingWith('B');
  ASSERT_EQ(records.size(), 5u);  // record 1 once and three repeats, then record 2
  // Each repeat carries exactly the bytes of the first send. Once the retries are spent, the run
  // moves on to record 2.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].bytes, records[0].bytes);
  EXPECT_NE(records[4].bytes, records[0].bytes);
  // One abandoned line counts as one checksum error and fails the run. The run ends with the
  // failed dialog, not the communication error.
  EXPECT_EQ(run().ChecksumErrors, 1);
  EXPECT_EQ(run().FailureFlag, 1);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_FAILED});
  EXPECT_EQ(CommsLinesUnstamped().back(), "[[END OF ACTION FailureFlag=1 Total Errors=1]]");
}

// The query and the acknowledge are answered but no record is, so every time-out falls on the
// first record.
TEST_F(RunTest, SilentRadioMidRunGetsEightSendsThenTheCommunicationError) {
  radio.responder = [](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    if (packet[0] == 'B') return std::nullopt;
    return ScriptedRadio::CorrectReply(packet, 710);
  };
  // The hint is set so the test can show it stays out of the log when the radio has already
  // answered once.
  radio.silenceHint = " Likely causes: the link's.";
  std::int64_t dialogAt = -1;
  // dialogAt records the virtual time at which the engine opens its result dialog.
  host.onDialog = [&](int) {
    dialogAt = host.NowMs();
    // Replies and time while the dialog is up change nothing either.
    radio.Deliver(":40\r");
    host.Advance(20000);
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  AdvanceWatchingTimers(60000);

  const auto records = radio.SentStartingWith('B');
  // Eight sends of the first record, 5000 ms apart: one send and seven repeats.
  ASSERT_EQ(records.size(), 8u);
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].bytes, records[0].bytes);
    EXPECT_EQ(records[i].atMs - records[i - 1].atMs, 5000);
  }
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_COMM_ERROR});
  // 8 sends × 5000 ms = 40000 ms from the first send to the dialog, so the error follows the
  // eighth time-out and not the last send.
  EXPECT_EQ(dialogAt - records[0].atMs, 40000);
  // The error dialog is paired with exactly one beep.
  EXPECT_EQ(host.beeps, 1);
  EXPECT_EQ(run().Busy, 0);
  EXPECT_FALSE(engine.RunActive());
  EXPECT_EQ(logs.LogText().find("Likely causes"), std::string::npos) << "the radio did answer earlier";

  // A late reply changes nothing: no packet, no dialog, the file untouched.
  const auto sentBefore = radio.sent.size();
  radio.Deliver(":40\r");
  radio.Deliver("READY\r");
  host.Advance(60000);
  EXPECT_EQ(radio.sent.size(), sentBefore);
  EXPECT_EQ(host.dialogs.size(), 1u);
}

// Nothing ever answers. Unlike the silent radio in mid-run, here the version query is sent only
// twice before the error.
TEST_F(RunTest, VersionQueryUnansweredGivesOneErrorAfterTenSeconds) {
  radio.responder = nullptr;
  radio.silenceHint = " Likely causes: the link's.";
  std::int64_t dialogAt = -1;
  host.onDialog = [&](int) { dialogAt = host.NowMs(); };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  AdvanceWatchingTimers(60000);
  // The query, and its repeat after five seconds: never a line of the file.
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"?V\r", "?V\r"}));
  // Sent at 0 and 5000 ms, error at 10000 ms: two time-outs of 5000 ms each.
  EXPECT_EQ(TimesSent("?V\r"), (std::vector<std::int64_t>{0, 5000}));
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_COMM_ERROR});
  EXPECT_EQ(dialogAt, 10000);
  // The serial input is purged exactly once in this run.
  EXPECT_EQ(radio.purges, 1);
  // A radio that never said a word: the link's likely causes go to the log.
  EXPECT_NE(logs.LogText().find(" Likely causes: the link's.\r\n"), std::string::npos) << logs.LogText();
  EXPECT_EQ(run().Busy, 0);
}

// One instance per row of RadioModelTable. The radio reports that row's code while the file name
// gives model 999.
class ModelMismatchTest : public RunTest, public ::testing::WithParamInterface<RadioModel> {};

TEST_P(ModelMismatchTest, StopsWithTheModelsMessage) {
  const RadioModel& model = GetParam();
  radio.responder = ScriptedRadio::CorrectRadio(model.code);
  StartRun(ID_UPDATE_RADIO, kIntelHexFile, "999_other.ruf");
  AdvanceWatchingTimers(60000);
  // Only the query goes out: no acknowledge and no file line.
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"?V\r"});
  EXPECT_EQ(host.messageBoxes, std::vector<std::string>{model.mismatchMessage});
  // The model pane shows the row's status text even though the run stops.
  EXPECT_EQ(host.statusPanes[kModelPane], model.statusText);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_EQ(run().Busy, 0);
  // Both timers are stopped, so the stopped run can never time out later into a communication
  // error.
  EXPECT_FALSE(host.TimerRunning(TIMER_RESPONSE));
  EXPECT_FALSE(host.TimerRunning(TIMER_VERSION));
  // The incompatible file is never streamed, whatever arrives later.
  radio.Deliver("READY\r");
  EXPECT_EQ(radio.sent.size(), 1u);
}

// Each instance is named after its model code.
INSTANTIATE_TEST_SUITE_P(EveryRow, ModelMismatchTest, ::testing::ValuesIn(RadioModelTable().begin(), RadioModelTable().end()),
                         [](const auto& param) { return std::to_string(param.param.code); });

// The radio leaves its first ZZ unanswered, so the engine has to repeat ZZ after a 5000 ms
// time-out.
TEST_F(RunTest, Model730RepeatsZzUntilTheRadioIsReady) {
  int zzSeen = 0;
  radio.responder = [&](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    const std::string text(packet.begin(), packet.end());
    if (text == "ZZ\r" && ++zzSeen == 1) return std::nullopt;  // the first acknowledge goes unanswered
    return ScriptedRadio::CorrectReply(packet, 730);
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile, "730_radio.ruf");
  // After 10 ms the version reply has been handled, and the run is waiting on ZZ.
  host.Advance(10);
  EXPECT_EQ(host.statusPanes[kModelPane], "Model 730");
  EXPECT_EQ(run().ZzPending, 1);
  AdvanceWatchingTimers(20000);
  EXPECT_EQ(TimesSent("ZZ\r").size(), 2u);
  EXPECT_EQ(TimesSent("ZZ\r")[1] - TimesSent("ZZ\r")[0], 5000);
  EXPECT_EQ(run().ZzPending, 0);
  // Nothing waits on the first acknowledge's answer: should it still come, it
  // is booked against that sending, and no other packet awaits a READY.
  const auto segment = radio.SentStartingWith('A');
  ASSERT_EQ(segment.size(), 1u);
  // The segment goes out as soon as the second ZZ is answered, radio.replyDelayMs after that
  // second send.
  EXPECT_EQ(segment[0].atMs - TimesSent("ZZ\r")[1], radio.replyDelayMs);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
}

TEST_F(RunTest, IgnoreErrorsModeIsPacedByTimeOuts) {
  // Set before the run starts, so the run reads it from the beginning and logs the switch.
  run().IgnoreErrors = 1;
  radio.responder = [](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    // Only the 3-byte version query gets an answer.
    if (packet.size() == 3 && packet[0] == '?') return std::string("VER 2101\r");
    return std::nullopt;  // nothing after the version reply
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  AdvanceWatchingTimers(60000);
  // Each line waits its whole time-out, then the run goes on; nothing is repeated.
  const auto& sent = radio.sent;
  ASSERT_EQ(sent.size(), 4u);  // ?V, the segment, two records
  // 10000 ms between line sends: each unanswered line waits out its full time-out, then the next
  // line is sent.
  EXPECT_EQ(sent[2].atMs - sent[1].atMs, 10000);
  EXPECT_EQ(sent[3].atMs - sent[2].atMs, 10000);
  // With replies ignored, the run ends in the not-judged dialog rather than success or failure.
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_NOT_JUDGED});
  EXPECT_NE(logs.LogText().find("*** Detected Command Line Switch to Ignore Radio Responses and Errors ***"),
            std::string::npos);
}

TEST_F(RunTest, TestingModeAdvancesOnAnyReply) {
  // Every packet gets the same Z reply, and in testing mode that is enough to move on.
  radio.responder = [](const std::vector<std::uint8_t>&, std::size_t) { return std::optional<std::string>("Z\r"); };
  StartRun(ID_TESTING_MODE, kIntelHexFile);
  AdvanceWatchingTimers(1000);
  // Testing mode sends records led by 0x99 in place of 'B', and the segment still goes out as 'A'.
  EXPECT_EQ(radio.SentStartingWith(0x99).size(), 2u);
  EXPECT_EQ(radio.SentStartingWith('A').size(), 1u);
  EXPECT_EQ(radio.sent.size(), 4u);  // ?V, then each line once; no acknowledge
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_EQ(host.statusPanes[kModePane], "");
  EXPECT_EQ(run().Busy, 0);
  // A program run afterwards still shows its own result.
  radio.responder = ScriptedRadio::CorrectRadio(710);
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  host.Advance(1000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
}

TEST_F(RunTest, HandEditedIgnoreErrorsOfFiveChecksRepliesWithLineTimeOuts) {
  // The value 5 is written directly and is never set by the toggle.
  run().IgnoreErrors = 5;
  // With IgnoreErrors at 5, the verify command is disabled.
  EXPECT_FALSE(engine.CommandEnabled(ID_VERIFY_PROGRAM));
  int badEchoes = 0;
  radio.responder = [&](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    // Only the first 'B' packet gets a wrong echo, because badEchoes rises on every 'B' packet.
    if (packet[0] == 'B' && badEchoes++ == 0) return std::string(":00\r");
    return ScriptedRadio::CorrectReply(packet, 710);
  };
  std::vector<int> periods;
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  // Read right after StartRun, so the period is the one set for the version query. value_or(0)
  // records 0 if no timer is running.
  periods.push_back(host.TimerPeriod(TIMER_RESPONSE).value_or(0));
  AdvanceWatchingTimers(1000);
  EXPECT_EQ(periods, std::vector<int>{10000});  // the query's own time-out, not 5000
  // Two records plus one repeat of the first.
  EXPECT_EQ(radio.SentStartingWith('B').size(), 3u);  // the bad echo was checked and repeated
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});

  // From 5 the toggle lands on 1, and from 1 it lands on 0.
  engine.OnCommand(ID_TOGGLE_IGNORE_ERRORS);
  EXPECT_EQ(run().IgnoreErrors, 1);
  engine.OnCommand(ID_TOGGLE_IGNORE_ERRORS);
  EXPECT_EQ(run().IgnoreErrors, 0);
}

TEST_F(RunTest, ResultDialogOpensOnlyOnce) {
  // Stray replies arrive and 30 s pass inside each dialog call, and neither may open a second
  // dialog or send a packet.
  host.onDialog = [&](int) {
    radio.Deliver("READY\r");
    radio.Deliver(":28\r");
    host.Advance(30000);
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  host.Advance(1000);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  // The count stays at five, the same as in the plain working run.
  EXPECT_EQ(radio.sent.size(), 5u);
  // Nothing of the run is running once it has ended.
  EXPECT_FALSE(host.TimerRunning(TIMER_RESPONSE));
}

TEST_F(RunTest, DamagedFileIsRefusedBeforeAnythingIsSent) {
  const std::string file =
      "; damaged\r\n"
      ":020000021000EC\r\n"
      ":10010000214601360121470136007EFE09D2190141\r\n"  // line 3: checksum
      ":100110002146017E17C20001FF5F16002148011928\r\n"
      ":1001200019\r\n"                                // line 5: cut short
      ":00000001FF\r\n";
  StartRun(ID_UPDATE_RADIO, file);
  // A program run checks the whole file before it opens the link, so nothing is sent and the link
  // is not opened.
  EXPECT_TRUE(radio.sent.empty());
  EXPECT_EQ(radio.opens, 0);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  // One message box names the first bad line, while the log lists both bad lines.
  EXPECT_NE(host.messageBoxes[0].find("line 3 of the file has a checksum error"), std::string::npos)
      << host.messageBoxes[0];
  EXPECT_NE(logs.LogText().find(" Line 3 has a checksum error (calculated 40, the line says 41)\r\n"), std::string::npos);
  EXPECT_NE(logs.LogText().find(" Line 5 cannot be read: "), std::string::npos);
  EXPECT_EQ(run().Busy, 0);
  EXPECT_FALSE(run().RufFile.IsOpen());
  // A refused file leaves the command enabled for another try.
  EXPECT_TRUE(engine.CommandEnabled(ID_UPDATE_RADIO));

  // A verify run streams the same file as it is.
  StartRun(ID_VERIFY_PROGRAM, file);
  // Only the query is expected here because no time has passed since the start.
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"?V\r"});
}

TEST_F(RunTest, NoLineIsSentBeforeTheModelMatches) {
  // READY comes back for every packet, the version query included.
  radio.responder = [](const std::vector<std::uint8_t>&, std::size_t) { return std::optional<std::string>("READY\r"); };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  AdvanceWatchingTimers(60000);
  // READY answers no query: the query is repeated until its time-outs run out
  // (the serial link's data stops the version timer).
  EXPECT_EQ(SentTexts(), std::vector<std::string>(8, "?V\r"));
  // After the eight queries the run ends with the communication error, as it does for an
  // unanswered record.
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_COMM_ERROR});
}

// A version reply is checked wherever it comes: a model that differs stops the
// run; one that matches moves nothing once the stream has begun, but no query
// awaited it, so the update is verified to decide.
struct MidStreamVersionCase {
  const char* name;
  const char* reply;
  // stops tells whether the reply names a model other than the file's, which must end the run.
  bool stops;
};

class MidStreamVersion : public RunTest, public ::testing::WithParamInterface<MidStreamVersionCase> {};

TEST_P(MidStreamVersion, IsCheckedAndMovesNothing) {
  const MidStreamVersionCase& c = GetParam();
  bool injected = false;
  radio.responder = [&](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    if (packet[0] == 'B' && !injected) {
      injected = true;
      // The reply is queued on the host clock with no delay, not delivered from inside the
      // responder call.
      host.Schedule(0, [&] { radio.Deliver(c.reply); });  // while the first record awaits its echo
    }
    return ScriptedRadio::CorrectReply(packet, 710);
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  AdvanceWatchingTimers(20000);
  ASSERT_TRUE(injected);
  if (c.stops) {
    // The reply's 720 differs from the file's model, so the run stops with this message and opens
    // no dialog.
    EXPECT_EQ(host.messageBoxes, std::vector<std::string>{"The selected RUF file is not compatible with the Brennik"});
    EXPECT_TRUE(host.dialogs.empty());
    // No record follows the first one.
    EXPECT_EQ(radio.SentStartingWith('B').size(), 1u);
    return;
  }
  EXPECT_TRUE(host.messageBoxes.empty());
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_UPDATE_SUCCESS});
  EXPECT_EQ(radio.SentStartingWith('B').size(), 2u);  // nothing repeated for the stray version
  // The verify pass: its own query and acknowledge, then the records in verify form.
  EXPECT_EQ(TimesSent("?V\r").size(), 2u);
  EXPECT_EQ(TimesSent("XX\r").size(), 2u);
  EXPECT_EQ(radio.SentStartingWith('V').size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Replies, MidStreamVersion,
                         ::testing::Values(MidStreamVersionCase{"SameModel", "VER 2101\r", false},
                                           MidStreamVersionCase{"AnotherModel", "VER 2101 720\r", true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RunTest, UnknownModelWaitsForTheTimeOuts) {
  // The radio reports 999 and the file name says 999, yet a model the updater does not know never
  // counts as a match.
  radio.responder = ScriptedRadio::CorrectRadio(999);
  StartRun(ID_UPDATE_RADIO, kIntelHexFile, "999_x.ruf");
  AdvanceWatchingTimers(60000);
  // The mode pane shows the radio's DSP version text.
  EXPECT_EQ(host.statusPanes[kModePane], "DSP VERSION 2.101");
  EXPECT_NE(logs.LogText().find(" The radio reports model 999, which this updater does not know (DSP VERSION 2.101).\r\n"),
            std::string::npos);
  // The query repeats until its time-outs run out, eight sends, then the communication error
  // follows.
  EXPECT_EQ(TimesSent("?V\r").size(), 8u);
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_COMM_ERROR});
}

TEST_F(RunTest, EveryRunStartsWithAFreshRetryBudgetAndItsOwnLog) {
  // Run 1 stops on a model mismatch and leaves comms.txt open.
  radio.responder = ScriptedRadio::CorrectRadio(720);
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  host.Advance(100);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_TRUE(run().RufFile.IsOpen());
  // A retry count left over from run 1; run 2 must not begin from it.
  run().TimeoutRetries = 7;

  // Run 2: silent radio. Its query is repeated once before the error, not failed at once.
  radio.responder = nullptr;
  // Clearing the list makes later counts belong to run 2 only.
  radio.sent.clear();
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  const auto lines = CommsLinesUnstamped();
  ASSERT_EQ(lines.size(), 2u);  // written through at once, and only this run's
  EXPECT_EQ(lines[0], "Log File Begin");
  EXPECT_EQ(lines[1], " R< 3f 56 0d ");
  host.Advance(20000);
  // Two sends after 20 s shows the retry count was reset; starting from 7, the run would have
  // failed at once.
  EXPECT_EQ(TimesSent("?V\r").size(), 2u);
}

TEST_F(RunTest, CancelledFileDialogStartsNothing) {
  // A 720 file against a 710 radio: a mismatch that leaves the file open.
  StartRun(ID_UPDATE_RADIO, kIntelHexFile, "720_x.ruf");
  radio.responder = ScriptedRadio::CorrectRadio(710);
  host.Advance(100);  // mismatch: the file is left open
  // No file is chosen this time, as when the dialog is cancelled.
  host.fileToChoose.reset();
  radio.sent.clear();
  engine.OnCommand(ID_VERIFY_PROGRAM);
  EXPECT_FALSE(run().RufFile.IsOpen());  // the stopped run's file is closed first
  EXPECT_TRUE(radio.sent.empty());
  EXPECT_EQ(host.statusPanes[kModePane], "");
  EXPECT_EQ(run().Busy, 0);
  // Request 0 came from the first StartRun; request 1 is the one opened by this command.
  ASSERT_EQ(host.fileRequests.size(), 2u);
  const OpenFileRequest& request = host.fileRequests[1];
  EXPECT_EQ(request.title, "Select Firmware Update File");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "Firmware Files(*.ruf)");
  EXPECT_EQ(request.filters[0].pattern, "*.ruf");
  EXPECT_EQ(request.filters[1].name, "All Files(*.*)");
  EXPECT_EQ(request.filters[1].pattern, "*.*");
  EXPECT_EQ(request.defaultExtension, "ruf");
  EXPECT_EQ(request.initialName, "*.ruf");
}

TEST_F(RunTest, ModelNumberComesFromTheFileName) {
  // FileModelText holds the first three characters of the name, and FileModel holds their leading
  // number: "7.r" gives 7 and "v2_" gives 0.
  const std::vector<std::tuple<std::string, std::string, int>> cases{
      {"710_v2.ruf", "710", 710}, {"v2_710.ruf", "v2_", 0}, {"7.ruf", "7.r", 7}};
  radio.responder = nullptr;
  for (const auto& [name, text, model] : cases) {
    // Testing mode is enough here, since only the parsed file name is checked.
    StartRun(ID_TESTING_MODE, kIntelHexFile, name);
    EXPECT_EQ(std::string(run().FileModelText), text);
    EXPECT_EQ(run().FileModel, model);
    host.Advance(20000);  // let the run end
  }
}

TEST_F(RunTest, RunDoesNotStartWithoutFileOrLink) {
  // A file that does not exist: opening it fails with a message box before anything else.
  host.fileToChoose = dir.File("missing.ruf");
  engine.OnCommand(ID_UPDATE_RADIO);
  EXPECT_EQ(host.messageBoxes, std::vector<std::string>{"Unable to open file"});

  // Next, a link that cannot be opened: the run is left with no open file, no comms log, and the
  // command enabled.
  radio.openResult = false;
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  EXPECT_TRUE(radio.sent.empty());
  EXPECT_EQ(run().Busy, 0);
  EXPECT_FALSE(run().RufFile.IsOpen());
  EXPECT_FALSE(logs.CommsLogOpen());
  EXPECT_TRUE(engine.CommandEnabled(ID_UPDATE_RADIO));
}

TEST_F(RunTest, RunCommandsAreRefusedWhileARunIsUnderWay) {
  // The silent radio keeps the first run waiting while the other run commands arrive.
  radio.responder = nullptr;
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  EXPECT_FALSE(engine.CommandEnabled(ID_UPDATE_RADIO));
  engine.OnCommand(ID_QUERY_MODE);
  engine.OnCommand(ID_TESTING_MODE);
  // Neither command changed the run's mode or asked for a file.
  EXPECT_EQ(run().Mode, RunMode::Program);
  EXPECT_EQ(host.fileRequests.size(), 1u);
}

TEST_F(RunTest, LateTimerAndReplyOutsideARunAreIgnored) {
  // No run has started: stray timers and a reply must not send anything or open a dialog.
  engine.OnTimer(TIMER_RESPONSE);
  engine.OnTimer(TIMER_VERSION);
  radio.Deliver("READY\r");
  EXPECT_TRUE(radio.sent.empty());
  EXPECT_TRUE(host.dialogs.empty());
}

}  // namespace
}  // namespace flash::testing

namespace flash::testing {
namespace {

TEST_F(RunTest, LostLinkEndsTheRunAtOnce) {
  // The link is reported lost from a task scheduled when the first record is sent, while that
  // record waits for an answer that never comes.
  radio.responder = [this](const std::vector<std::uint8_t>& packet, std::size_t) -> std::optional<std::string> {
    if (packet[0] == 'B') {
      host.Schedule(0, [this] { engine.OnLinkLost("The serial port COM9 has gone away."); });
      return std::nullopt;
    }
    return ScriptedRadio::CorrectReply(packet, 710);
  };
  StartRun(ID_UPDATE_RADIO, kIntelHexFile);
  host.Advance(100);
  // A lost link ends the run with the communication error at once, without waiting out any
  // time-out.
  EXPECT_EQ(host.dialogs, std::vector<int>{IDD_COMM_ERROR});
  EXPECT_NE(logs.LogText().find(" The serial port COM9 has gone away.\r\n"), std::string::npos);
  EXPECT_EQ(radio.SentStartingWith('B').size(), 1u);
  engine.OnLinkLost("again");  // after the run: nothing
  EXPECT_EQ(host.dialogs.size(), 1u);
}

}  // namespace
}  // namespace flash::testing
