#include "ui/run_view.h"

#include <utility>

#include "ui/run_account.h"
#include "ui/run_progress_bar.h"

namespace flash::ui {

RunView::RunView(Logs& logs, RunProgressBar& progress, std::function<void()> onRunStartedOrEnded)
    : logs_(logs), progress_(progress), onRunStartedOrEnded_(std::move(onRunStartedOrEnded)) {}

void RunView::OnRunStarted(const RunStarted& event) {
  if (event.mode == RunMode::Query) return;
  underWay_ = true;
  radioHeard_ = false;
  ++runsStarted_;
  mode_ = event.mode;
  lastAccount_.clear();
  // The model shown belongs to the last run's radio, which may not be this one.
  logs_.SetStatus(kModelPane, "");
  progress_.OnRunStarted(event);
  if (onRunStartedOrEnded_) onRunStartedOrEnded_();
}

void RunView::OnRadioIdentified(const RadioIdentified& event) {
  if (!underWay_) return;
  radioHeard_ = true;
  progress_.OnRadioIdentified(event);
}

void RunView::OnProgress(const RunProgress& event) {
  if (underWay_) progress_.OnProgress(event);
}

void RunView::OnReplyIgnored(const ReplyIgnored& /*event*/) {
  if (underWay_) radioHeard_ = true;
}

void RunView::OnAnswerTimed(const AnswerTimed& /*event*/) {
  if (underWay_) radioHeard_ = true;
}

void RunView::OnVerifyPassStarted(const VerifyPassStarted& event) {
  // The verify pass shows a progress of its own, from its first line.
  if (underWay_) progress_.OnRunStarted(RunStarted{RunMode::Verify, {}, event.linesTotal, 0});
}

void RunView::OnRunEnded(const RunEnded& event) {
  if (!underWay_) return;
  underWay_ = false;
  progress_.OnRunEnded(event);
  lastAccount_ = RunEndAccount(event, radioHeard_);
  if (!lastAccount_.empty()) logs_.AppendLog(lastAccount_);
  if (onRunStartedOrEnded_) onRunStartedOrEnded_();
}

}  // namespace flash::ui
