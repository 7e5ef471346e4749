#include "ui/run_progress_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

namespace flash::ui {
namespace {

constexpr int kBarWidth = 160;
constexpr int kBarMinWidth = 60;
// The rate and the time left are written again at most this often, so that
// their digits can be read; a new whole percent is written at once.
constexpr double kTextRefreshSeconds = 0.5;

}  // namespace

RunProgressBar::RunProgressBar(QWidget* parent) : QWidget(parent), now_(SteadyClockSeconds) {
  setObjectName(QStringLiteral("RunProgress"));
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("RunProgressBar"));
  // The text beside the bar says it all, whatever the style draws inside a bar.
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(kBarMinWidth);
  bar_->setMaximumWidth(kBarWidth);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("RunProgressText"));
  text_->setTextFormat(Qt::PlainText);
  // In a narrow window the text is cut at its end rather than drawn over its neighbours.
  text_->setMinimumWidth(0);
  text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_);
  layout->addWidget(text_);
  hide();
}

void RunProgressBar::OnRunStarted(const RunStarted& event) {
  following_ = event.mode != RunMode::Query;
  if (!following_) return;
  meter_.Reset();
  progress_ = LineProgress{0, event.linesTotal};
  waiting_ = true;
  shownPercent_ = -1;
  bar_->setRange(0, 0);  // busy
  text_->setText(QStringLiteral("Waiting for the radio..."));
  show();
}

void RunProgressBar::OnRadioIdentified(const RadioIdentified& /*event*/) {
  if (!following_ || !waiting_) return;
  waiting_ = false;
  ShowFigures(true);
}

void RunProgressBar::OnProgress(const RunProgress& event) {
  if (!following_) return;
  progress_ = LineProgress{event.linesProcessed, event.linesTotal};
  // Lines go out before the radio is heard only when its answers are not awaited.
  if (waiting_ && event.linesProcessed <= 0) return;
  const bool first = waiting_;
  waiting_ = false;
  const double now = now_();
  meter_.Observe(progress_, now);
  ShowFigures(first || now - shownAt_ >= kTextRefreshSeconds);
}

void RunProgressBar::ShowFigures(bool rewrite) {
  // Every line reports; the bar and its text move in whole percents.
  const int percent = PercentDone(progress_);
  if (!rewrite && percent == shownPercent_) return;
  const int total = std::max(progress_.total, 1);
  if (bar_->maximum() != total) bar_->setRange(0, total);
  bar_->setValue(std::clamp(progress_.line, 0, total));
  shownPercent_ = percent;
  shownAt_ = now_();
  text_->setText(QStringLiteral("%1%  %2").arg(percent).arg(
      QString::fromStdString(FormatRateAndTimeLeft(progress_, meter_.Rate()))));
}

void RunProgressBar::OnRunEnded(const RunEnded& /*event*/) {
  if (!following_) return;
  following_ = false;
  waiting_ = false;
  hide();
}

}  // namespace flash::ui
