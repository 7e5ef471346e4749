// The exit status from a run's typed outcome, and the JSON lines of its events.

#include "cli/run_outcome.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>

#include "cli/run_report.h"

namespace flash::cli {
namespace {

// Each row ties one way a run ends to its exit status and to the number the process returns, so a
// change to either mapping or to a number fails here.
TEST(CliExitStatus, EachWayARunEndsHasItsOwnStatus) {
  const struct {
    RunOutcome outcome;
    ExitStatus status;
    int code;
  } cases[] = {
      {RunOutcome::Success, ExitStatus::Success, 0},
      {RunOutcome::Failed, ExitStatus::RunFailed, 1},
      {RunOutcome::CommunicationFailure, ExitStatus::CommFailure, 2},
      {RunOutcome::ModelMismatch, ExitStatus::ModelMismatch, 3},
      {RunOutcome::FileRefused, ExitStatus::FileUnusable, 4},
      {RunOutcome::LinkUnavailable, ExitStatus::LinkUnavailable, 5},
      {RunOutcome::NotJudged, ExitStatus::NotJudged, 6},
      {RunOutcome::Stopped, ExitStatus::Interrupted, 130},
  };
  for (const auto& c : cases) {
    // The loop has no index, so the outcome's name is streamed in to show which row failed.
    EXPECT_EQ(ExitStatusFor(c.outcome), c.status) << OutcomeName(c.outcome);
    EXPECT_EQ(ToInt(c.status), c.code);
  }
  // Usage is checked on its own because no RunOutcome maps to it.
  EXPECT_EQ(ToInt(ExitStatus::Usage), 64);
  // A run that was not judged is never reported as a success.
  EXPECT_NE(DescribeExitStatus(ExitStatus::NotJudged, false).find("cannot be judged"), std::string::npos);
  // Both searches must hold: the description of NotJudged says the run cannot be judged and never
  // contains the word for success.
  EXPECT_EQ(DescribeExitStatus(ExitStatus::NotJudged, false).find("succeeded"), std::string::npos);
}

TEST(CliJson, StringsStayValidJsonWhateverTheBytes) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {":28\r", "\":28\\r\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {std::string("\x01\x7f", 2), "\"\\u0001\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad \xff byte", "\"bad \\ufffd byte\""},
      {"cut \xc3", "\"cut \\ufffd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json);
    // The string is wrapped in brackets so Qt's parser gets a whole array; a failed parse gives a
    // document that is not an array.
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(std::string("[").append(JsonString(c.text)).append("]")));
    EXPECT_TRUE(document.isArray()) << c.json;
  }
}

TEST(CliJson, ProgressAtMostTenTimesASecondAndTheLastOneAlways) {
  std::ostringstream out;
  double now = 0;
  // The clock is the local now, so the test moves time itself; the health figures are left empty.
  JsonEvents json(out, [&now] { return now; }, [] { return LinkHealthFigures{}; });
  for (int line = 0; line <= 100; ++line) {
    json.OnProgress(RunProgress{line, 100, static_cast<std::uint64_t>(line) * 23});
    now += 0.01;  // a hundred lines a second
  }
  RunEnded ended;
  json.OnRunEnded(ended);
  std::istringstream lines(out.str());
  int progress = 0;
  QJsonObject last;
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    // An empty object means the line did not parse as a JSON object.
    ASSERT_FALSE(object.isEmpty()) << line;
    if (object["event"].toString() == "progress") {
      ++progress;
      last = object;
    } else {
      EXPECT_EQ(object["event"].toString(), "ended");
      EXPECT_EQ(object["exitStatus"].toInt(), 0);
      EXPECT_EQ(object["outcome"].toString(), "success");
    }
  }
  // A second of lines: ten lines of progress, give or take the first and the last.
  EXPECT_GE(progress, 10);
  EXPECT_LE(progress, 12);
  EXPECT_EQ(last["lines"].toInt(), 100) << "the last progress is never held back";
}

}  // namespace
}  // namespace flash::cli
