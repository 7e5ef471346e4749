#pragma once
// The window's reading of a run's events: the progress bar beside the
// progress pane, the radio's model pane emptied as a run starts, and one line
// in the log when a run ends. The frame hears when a
// run starts or ends, to bring its commands and the error-checking bar up to
// date. Identify exchanges (Query mode) are not runs of the window and leave
// it all alone.

#include <functional>
#include <string>

#include "engine/run_events.h"
#include "logs/logs.h"

namespace flash::ui {

class RunProgressBar;

class RunView final : public RunObserver {
 public:
  RunView(Logs& logs, RunProgressBar& progress, std::function<void()> onRunStartedOrEnded);

  // A run has started and not yet ended.
  bool RunUnderWay() const { return underWay_; }
  // Runs started so far: tells one run from the next.
  int RunsStarted() const { return runsStarted_; }
  RunMode Mode() const { return mode_; }
  // The line the last run's end left in the log (empty until a run has ended).
  const std::string& LastAccount() const { return lastAccount_; }

  void OnRunStarted(const RunStarted& event) override;
  void OnRadioIdentified(const RadioIdentified& event) override;
  void OnProgress(const RunProgress& event) override;
  void OnReplyIgnored(const ReplyIgnored& event) override;
  void OnAnswerTimed(const AnswerTimed& event) override;
  void OnVerifyPassStarted(const VerifyPassStarted& event) override;
  void OnRunEnded(const RunEnded& event) override;

 private:
  Logs& logs_;
  RunProgressBar& progress_;
  std::function<void()> onRunStartedOrEnded_;
  bool underWay_ = false;
  bool radioHeard_ = false;
  int runsStarted_ = 0;
  RunMode mode_ = RunMode::Program;
  std::string lastAccount_;
};

}  // namespace flash::ui
