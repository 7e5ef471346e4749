// The log text, the status panes and the lines of comms.txt.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "logs/logs.h"
#include "temp_dir.h"
#include "test_host.h"

namespace flash::testing {
namespace {

class LogsTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestHost host;
  // Members are built in declaration order, so dir and host exist before logs uses them. host
  // serves in both of the constructor's first two places.
  Logs logs{host, host, dir.File("comms.txt")};
};

TEST_F(LogsTest, AppendsAccumulateAndThePaneIsHandedOnlyWhatIsAppended) {
  logs.AppendLog("first\r\n");
  logs.AppendLog("second\r\n");
  EXPECT_EQ(logs.LogText(), "first\r\nsecond\r\n");
  EXPECT_EQ(host.logPane, "first\r\nsecond\r\n");
  // The pane gets the new text, not the whole log again: an append costs
  // what it adds, however long the log is.
  host.logPane = "shown";
  logs.AppendLog(" third");
  EXPECT_EQ(host.logPane, "shown third");
  logs.ClearLog();
  EXPECT_EQ(logs.LogText(), "");
  EXPECT_EQ(host.logPane, "");
}

TEST_F(LogsTest, EachPaneKeepsItsOwnText) {
  logs.SetStatus(kModelPane, "Model 730");
  logs.SetStatus(kModePane, "Program Flash");
  EXPECT_EQ(host.statusPanes[kModelPane], "Model 730");
  EXPECT_EQ(host.statusPanes[kModePane], "Program Flash");
}

TEST_F(LogsTest, LineFormsWithTimeStampsAndCrLf) {
  // Opening writes "Log File Begin". Sent lines take "R<" and received lines "R>", and notes join
  // title and text with a blank inside [[ ]]. Every line ends in CR LF, so received text ending in
  // "\r" gives "\r\r\n".
  logs.OpenCommsLog();
  logs.TraceSent("3f 56 0d ");
  logs.TraceReceived("56 0D \r");
  logs.TraceNote("END OF ACTION", "FailureFlag=0 Total Errors=0");
  logs.TraceNote("Serial Receive ", "41 ");
  // Every line is in the file before the log is closed.
  EXPECT_EQ(ReadFileBytes(logs.CommsLogPath()),
            "Log File Begin\r\n"
            "13:05:09:0042 R< 3f 56 0d \r\n"
            "13:05:09:0042 R> 56 0D \r\r\n"
            "13:05:09:0042[[END OF ACTION FailureFlag=0 Total Errors=0]]\r\n"
            "13:05:09:0042[[Serial Receive  41 ]]\r\n");
}

TEST_F(LogsTest, TimeStampIsUtcWithFourDigitMilliseconds) {
  // The fields are hours, minutes, seconds and milliseconds, each zero-padded to its width.
  EXPECT_EQ(Logs::FormatTimeStamp({13, 5, 9, 42}), "13:05:09:0042");
  EXPECT_EQ(Logs::FormatTimeStamp({0, 0, 0, 999}), "00:00:00:0999");
  // Fields wider than their digits are written whole, as "%02u" and "%04u" write them.
  EXPECT_EQ(Logs::FormatTimeStamp({123, 60, 4294967295u, 12345}), "123:60:4294967295:12345");
}

TEST_F(LogsTest, LinesMadeFromBytesAreTheLinesMadeFromTheirText) {
  const std::uint8_t bytes[] = {0x3f, 0x56, 0x0d, 0xab, 0x00, 0xff};
  // Lengths 0, 1 and 6, each logged into its own folder so the two files do not share a path. The
  // byte forms must match the text forms exactly: lowercase for sent, uppercase plus "\r" for
  // received, and uppercase for notes.
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, sizeof bytes}) {
    SCOPED_TRACE(length);
    TempDir fromText;
    TempDir fromBytes;
    Logs text{host, host, fromText.File("comms.txt")};
    Logs raw{host, host, fromBytes.File("comms.txt")};
    text.OpenCommsLog();
    raw.OpenCommsLog();
    text.TraceSent(HexTextLower(bytes, length));
    raw.TraceSentBytes(bytes, length);
    text.TraceReceived(HexTextUpper(bytes, length) + "\r");
    raw.TraceReceivedBytes(bytes, length);
    text.TraceNote("Serial Receive ", HexTextUpper(bytes, length));
    raw.TraceNoteBytes("Serial Receive ", bytes, length);
    EXPECT_EQ(ReadFileBytes(raw.CommsLogPath()), ReadFileBytes(text.CommsLogPath()));
  }
}

TEST_F(LogsTest, TextWithoutALineEndWaitsForItsLineToEnd) {
  logs.OpenCommsLog();
  logs.WriteCommsLog(" File Record Error ");
  EXPECT_EQ(ReadFileBytes(logs.CommsLogPath()), "Log File Begin\r\n");
  // Each "\n" becomes "\r\n" once it is written. The unfinished ":10" is held back and then runs
  // straight into the next traced line with no break, and a "\n" inside a note is turned into
  // "\r\n" as well.
  logs.WriteCommsLog("Record cannot be read\n\n:10");
  EXPECT_EQ(ReadFileBytes(logs.CommsLogPath()), "Log File Begin\r\n");
  logs.TraceNote("a", "b\nc");
  EXPECT_EQ(ReadFileBytes(logs.CommsLogPath()),
            "Log File Begin\r\n File Record Error Record cannot be read\r\n\r\n:1013:05:09:0042[[a b\r\nc]]\r\n");
  logs.WriteCommsLog(":00");
  // Closing flushes the held ":00" without adding a line end.
  logs.CloseCommsLog();  // what is left of a line is kept
  EXPECT_EQ(ReadFileBytes(logs.CommsLogPath()),
            "Log File Begin\r\n File Record Error Record cannot be read\r\n\r\n:1013:05:09:0042[[a b\r\nc]]\r\n:00");
}

TEST_F(LogsTest, WritesWhileClosedMakeNoFile) {
  logs.TraceSent("00 ");
  logs.TraceNote("x", "y");
  logs.WriteCommsLog("z\n");
  // While the comms log is not open, tracing and writing create no file.
  EXPECT_FALSE(std::filesystem::exists(logs.CommsLogPath()));
}

TEST_F(LogsTest, ReopeningStartsAFreshFileEvenIfTheLastWasLeftOpen) {
  logs.OpenCommsLog();
  logs.TraceNote("run", "one");
  // Opening again starts the file anew, so only run two and a single Begin line remain.
  logs.OpenCommsLog();  // a stopped run left the first one open
  logs.TraceNote("run", "two");
  logs.CloseCommsLog();
  EXPECT_EQ(ReadFileBytes(logs.CommsLogPath()), "Log File Begin\r\n13:05:09:0042[[run two]]\r\n");
}

TEST_F(LogsTest, AFileThatCannotBeCreatedLeavesOneLogLineSayingWhy) {
  dir.Write("a-file", "");
  std::filesystem::create_directory(dir.Path() / "a-directory");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.File("a-file/comms.txt"), dir.File("a-file") + " is not a folder"},
      {dir.File("a-directory"), "it is not a regular file"},
      {dir.File("a-link"), "it is a symbolic link, which is never followed"},
  };
  // The link is made after the table and before the loop, so it is in place when its row runs.
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.Path() / "a-link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TestHost window;
    Logs nowhere{window, window, c.path};
    nowhere.AppendLog(" 3 total data lines in file.\r\n");
    nowhere.OpenCommsLog();
    EXPECT_FALSE(nowhere.CommsLogOpen());
    // The reason is appended after the text already in the log as one line of its own. The
    // TraceSent that follows must still work while no file is open.
    EXPECT_EQ(nowhere.LogText(), " 3 total data lines in file.\r\n No communication log is written: cannot create " +
                                     c.path + ": " + c.reason + "\r\n");
    EXPECT_TRUE(window.messageBoxes.empty());  // no question for the operator: the run goes on
    nowhere.TraceSent("00 ");
  }
}

TEST(HexText, CasesAndBlanks) {
  const unsigned char bytes[] = {0x3f, 0x56, 0x0d, 0xab};
  // Each byte becomes two hex digits followed by a blank, the last one included. Length 0 gives
  // empty text.
  EXPECT_EQ(HexTextLower(bytes, 4), "3f 56 0d ab ");
  EXPECT_EQ(HexTextUpper(bytes, 4), "3F 56 0D AB ");
  EXPECT_EQ(HexTextUpper(bytes, 0), "");
}

}  // namespace
}  // namespace flash::testing
