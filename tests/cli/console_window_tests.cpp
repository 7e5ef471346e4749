#include "cli/console_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <sstream>
#include <string>

#include "cli_test_support.h"
#include "engine/flash_run.h"
#include "link/os/system_clock.h"
#include "logs/logs.h"

namespace flash::cli {
namespace {

constexpr const char* kErase = "\r\033[K";

// A console window writing into strings, on a clock the test moves.
class CliConsole : public ::testing::Test {
 protected:
  explicit CliConsole(bool terminal = false)
      : window_(out_, err_, terminal, [this] { return seconds_; }) {}

  static LineProgress Progress(int line, int total) { return LineProgress{line, total}; }
  int Count(const std::string& text, const std::string& part) const {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::ostringstream out_;
  std::ostringstream err_;
  double seconds_ = 100.0;
  ConsoleWindow window_;
};

class CliTerminal : public CliConsole {
 protected:
  CliTerminal() : CliConsole(true) {}
};

TEST_F(CliConsole, WritesOnlyTheNewPartOfTheLog) {
  SystemClock clock;
  Logs logs(window_, clock);
  logs.AppendLog("Program Mode \r\n");
  logs.ClearLog();  // the start of the run empties the log: what follows starts over
  logs.AppendLog("\r\n Flash Rom Update File - /x/710.ruf\r\n\r\n");
  logs.AppendLog(" Please be patient while your radio is being updated.");
  logs.AppendLog("\r\n\r\n");
  logs.AppendLog(" 3 total data lines in file.");
  logs.AppendLog("\r\n");
  EXPECT_EQ(out_.str(),
            "Program Mode \n"
            "\n Flash Rom Update File - /x/710.ruf\n\n"
            " Please be patient while your radio is being updated.\n\n"
            " 3 total data lines in file.\n");
}

TEST_F(CliConsole, ANewLogGoesOnBelowWhatWasWritten) {
  window_.AppendLogPaneText("first line\r");
  window_.AppendLogPaneText("\nsecond\r\n");
  window_.SetLogPaneText("");  // the start of a run: nothing to write
  window_.SetLogPaneText("new\r\n");
  window_.AppendLogPaneText("more\r\n");
  window_.AppendLogPaneText("");
  window_.EndCurrentLine();  // the last line waits for a message box that might repeat it
  EXPECT_EQ(out_.str(), "first line\nsecond\nnew\nmore\n");
}

// Counts the flushes that reach it.
class FlushCountingBuffer final : public std::stringbuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

TEST(CliConsoleFlush, LogTextIsFlushedOnceWhenTheLoopTurns) {
  testing::EnsureQtApp();
  FlushCountingBuffer buffer;
  std::ostream out(&buffer);
  std::ostringstream err;
  ConsoleWindow window(out, err, false);
  window.ShowProgress(LineProgress{1, 200});  // a progress line, shown at once
  EXPECT_EQ(buffer.flushes, 1);
  for (int line = 0; line < 3; ++line) {
    window.AppendLogPaneText(" ");
    window.AppendLogPaneText(" a comment\r\n");
  }
  window.ShowProgress(LineProgress{2, 200});  // no progress line: no flush
  EXPECT_EQ(buffer.flushes, 1);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(buffer.flushes, 2);
  EXPECT_EQ(buffer.str().substr(buffer.str().find('\n') + 1), "  a comment\n  a comment\n  a comment\n");
  // A message box is seen at once, after the log text before it.
  window.AppendLogPaneText(" Close File\r\n");
  window.MessageBox("Unable to open file");
  EXPECT_GT(buffer.flushes, 2);
  EXPECT_EQ(buffer.str().substr(buffer.str().size() - 12), " Close File\n");
}

// A message box that says what the log's last line said is printed once, as
// an error; another message leaves the log's line in place.
TEST_F(CliConsole, EachMessageOnce) {
  window_.AppendLogPaneText(" Program Mode\r\nCannot open serial port /dev/ttyUSB9: No such file or directory.\r\n");
  window_.MessageBox("Cannot open serial port /dev/ttyUSB9: No such file or directory.");
  window_.AppendLogPaneText(" Close File\r\n");
  window_.MessageBox("Unable to open file");
  window_.EndCurrentLine();
  EXPECT_EQ(out_.str(), " Program Mode\n Close File\n");
  EXPECT_EQ(err_.str(), "Cannot open serial port /dev/ttyUSB9: No such file or directory.\nUnable to open file\n");
}

TEST_F(CliConsole, NeutralisesControlCharactersFromTheFile) {
  // Comment lines of a RUF file reach the log as they are; they must not drive the terminal.
  window_.AppendLogPaneText(" \x1b[2J\x1b]0;title\x07 comment\tend\r\n");
  window_.EndCurrentLine();
  EXPECT_EQ(out_.str(), " ?[2J?]0;title? comment\tend\n");
  EXPECT_EQ(ConsoleText("caf\xc3\xa9\x7f\r\n"), "caf\xc3\xa9?\n");
}

TEST_F(CliConsole, ProgressPlainLinesAreFewAndCarryRateAndTimeLeft) {
  for (int line = 0; line <= 200; ++line) {
    window_.ShowProgress(Progress(line, 200));
    seconds_ += 0.1;  // 10 lines a second
  }
  const std::string text = out_.str();
  EXPECT_EQ(Count(text, "Progress: "), 21) << text;  // 0 %, every 5 %, 100 %
  EXPECT_EQ(Count(text, "\r"), 0);
  EXPECT_NE(text.find("Progress: 0 of 200 lines    0%  -- lines/s  --:-- left\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Progress: 100 of 200 lines   50%  10.0 lines/s  0:10 left\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Progress: 200 of 200 lines  100%  10.0 lines/s  0:00 left\n"), std::string::npos) << text;
}

TEST_F(CliConsole, ProgressPlainLinesBeginOnTheirOwnLine) {
  window_.AppendLogPaneText(" Please be patient.");
  window_.ShowProgress(Progress(0, 10));
  window_.ShowProgress(Progress(12, 10));  // directives can take the count past the total: never shown
  EXPECT_EQ(out_.str(),
            " Please be patient.\n"
            "Progress: 0 of 10 lines    0%  -- lines/s  --:-- left\n"
            "Progress: 10 of 10 lines  100%  -- lines/s  --:-- left\n");
}

TEST_F(CliTerminal, ProgressBarIsRedrawnInPlace) {
  window_.ShowProgress(Progress(0, 100));
  seconds_ += 5;
  window_.ShowProgress(Progress(50, 100));
  const std::string bar0 = "[........................] 0 of 100 lines    0%  -- lines/s  --:-- left";
  const std::string bar50 = "[############............] 50 of 100 lines   50%  10.0 lines/s  0:05 left";
  EXPECT_EQ(out_.str(), kErase + bar0 + kErase + bar50);
}

TEST_F(CliTerminal, ProgressBarStepsAsideForLogLinesAndDialogs) {
  const std::string bar = std::string(kErase) + "[##......................] 10 of 100 lines   10%  -- lines/s  --:-- left";
  window_.ShowProgress(Progress(10, 100));
  // A comment line: the bar is erased, the line written, the bar drawn again.
  window_.AppendLogPaneText(" ");
  window_.AppendLogPaneText(" a comment\r\n");
  EXPECT_EQ(out_.str(), bar + kErase + " " + " a comment\n" + bar);

  out_.str("");
  window_.EndProgress();  // the run has ended
  window_.ShowDialog(IDD_UPDATE_SUCCESS);
  EXPECT_EQ(out_.str(), std::string(kErase) + "\n[Flash Update]\nFlash Update Successfuly Completed !\n\n");
}

TEST_F(CliTerminal, ProgressBarStartsBelowAnUnfinishedLogLine) {
  window_.AppendLogPaneText(" Please be patient.");
  window_.ShowProgress(Progress(1, 4));
  EXPECT_EQ(out_.str(), std::string(" Please be patient.\n") + kErase +
                            "[######..................] 1 of 4 lines   25%  -- lines/s  --:-- left");
}

TEST_F(CliConsole, ShowsDialogsAndMessageBoxes) {
  window_.MessageBox("Unable to open file");
  window_.ShowDialog(IDD_NOT_JUDGED);
  EXPECT_EQ(err_.str(), "Unable to open file\n");
  EXPECT_EQ(out_.str(),
            "\n[Flash Loader]\nFile Processing Complete! \n\nThere is no way to determine if Flash Updating was "
            "successful because error checking was turned off.\n\n");

  window_.WarningBeep();  // not a terminal: silent
  EXPECT_EQ(out_.str().find('\a'), std::string::npos);
}

TEST_F(CliTerminal, BeepsOnATerminal) {
  window_.WarningBeep();
  EXPECT_EQ(out_.str(), "\a");
}

TEST_F(CliConsole, ShowsTheRadioOnceAndNoPane) {
  window_.ShowRadio("Tarsel 710");
  window_.ShowRadio("Tarsel 710");
  window_.SetStatusPane(kModelPane, "Model 730");
  window_.SetStatusPane(kProgressPane, "3 of 4 Lines Processed");
  window_.SetStatusPane(kModePane, "Program Flash");
  EXPECT_EQ(out_.str(), " Radio: Tarsel 710\n");
}

TEST_F(CliConsole, AnswersTheFileDialogWithTheGivenFile) {
  EXPECT_EQ(window_.ChooseOpenFile({}), std::nullopt);  // no file: as if cancelled
  window_.SetChosenFile("/tmp/710.ruf");
  EXPECT_EQ(window_.ChooseOpenFile({}), "/tmp/710.ruf");
}

TEST_F(CliConsole, TimersRepeatUntilKilled) {
  testing::EnsureQtApp();
  std::vector<int> expiries;
  window_.SetTimerHandler([&](int timerId) {
    expiries.push_back(timerId);
    if (expiries.size() == 3) window_.KillTimer(timerId);  // killed from its own expiry
  });
  window_.SetTimer(TIMER_RESPONSE, 1);
  window_.SetTimer(TIMER_RESPONSE, 1);  // setting again restarts the same timer
  EXPECT_TRUE(window_.TimerRunning(TIMER_RESPONSE));
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return expiries.size() >= 3; }));
  EXPECT_FALSE(window_.TimerRunning(TIMER_RESPONSE));
  EXPECT_EQ(expiries, (std::vector<int>{TIMER_RESPONSE, TIMER_RESPONSE, TIMER_RESPONSE}));

  window_.SetTimer(TIMER_VERSION, 1);
  window_.KillTimer(TIMER_VERSION);
  window_.KillTimer(42);  // never set: nothing
  EXPECT_FALSE(window_.TimerRunning(TIMER_VERSION));
}

}  // namespace
}  // namespace flash::cli
