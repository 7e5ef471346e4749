#include "ui/run_progress_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "ui/accessibility.h"

namespace flash::ui {
namespace {

constexpr int kBarMinWidth = 60;
// The rate and the time left are written again at most this often, so that
// their digits can be read; a new whole percent is written at once.
constexpr double kTextRefreshSeconds = 0.5;

}  // namespace

RunProgressBar::RunProgressBar(QWidget* parent) : QWidget(parent), now_(SteadyClockSeconds) {
  setObjectName(QStringLiteral("RunProgress"));
  bar_ = new QProgressBar(this);
  SetAccessibleRole(*bar_, QAccessible::ProgressBar);
  bar_->setObjectName(QStringLiteral("RunProgressBar"));
  bar_->setAccessibleName(QStringLiteral("Run progress"));
  // The text beside the bar says it all, whatever the style draws inside a bar.
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(kBarMinWidth);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("RunProgressText"));
  text_->setTextFormat(Qt::PlainText);
  FitText();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_, 1);
  layout->addWidget(text_);
  hide();
}

void RunProgressBar::FitText() {
  // As wide as the widest text it shows, whatever it shows now: the bar
  // keeps its place through the run, and no text is ever cut.
  const QFontMetrics metrics = text_->fontMetrics();
  int widest = 0;
  for (const QString& text : {QStringLiteral("Waiting for the radio..."), QStringLiteral("100%  -- lines/s  --:-- left"),
                              QStringLiteral("100%  88888.8 lines/s  88:88:88 left")}) {
    widest = std::max(widest, metrics.horizontalAdvance(text));
  }
  text_->setFixedWidth(widest + 2 * text_->margin() + metrics.averageCharWidth());
}

void RunProgressBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (text_ != nullptr && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) FitText();
}

void RunProgressBar::ShowText(const QString& text) {
  text_->setText(text);
  // A screen reader reads the bar's value in the same words.
  SetAccessibleValueText(*bar_, text);
}

void RunProgressBar::OnRunStarted(const RunStarted& event) {
  following_ = event.mode != RunMode::Query;
  if (!following_) return;
  meter_.Reset();
  progress_ = LineProgress{0, event.linesTotal};
  waiting_ = true;
  shownPercent_ = -1;
  bar_->setRange(0, 0);  // busy
  ShowText(QStringLiteral("Waiting for the radio..."));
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
  ShowText(QStringLiteral("%1%  %2").arg(percent).arg(
      QString::fromStdString(FormatRateAndTimeLeft(progress_, meter_.Rate()))));
}

void RunProgressBar::OnRunEnded(const RunEnded& /*event*/) {
  if (!following_) return;
  following_ = false;
  waiting_ = false;
  hide();
}

}  // namespace flash::ui
