#pragma once
// The run's progress, above the status bar: a bar and a text with the
// percentage, the rate in lines a second and the time left, fed by the run's
// progress events. Until the radio first answers the bar is busy and the text
// says the program is waiting for the radio; when the run ends the bar hides.
// The text keeps one width through a run, so nothing moves; a screen reader
// hears the bar as "Run progress" with the text as its value. Identify
// exchanges (Query mode) are not runs and leave it alone.

#include <QWidget>
#include <functional>

#include "engine/run_events.h"
#include "session/progress_meter.h"

class QLabel;
class QProgressBar;

namespace flash::ui {

class RunProgressBar final : public QWidget {
 public:
  // Seconds on a steady clock, for the rate.
  using SteadySeconds = std::function<double()>;

  explicit RunProgressBar(QWidget* parent);

  // Replaces the steady clock (tests move their own).
  void SetClock(SteadySeconds now) { now_ = std::move(now); }

  void OnRunStarted(const RunStarted& event);
  void OnRadioIdentified(const RadioIdentified& event);
  void OnProgress(const RunProgress& event);
  void OnRunEnded(const RunEnded& event);

  // The radio has not answered yet: the bar is busy.
  QProgressBar* Bar() const { return bar_; }
  QLabel* Text() const { return text_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // rewrite: the rate and the time left are written even if the percentage is the same.
  void ShowFigures(bool rewrite);
  void ShowText(const QString& text);
  void FitText();

  QProgressBar* bar_ = nullptr;
  QLabel* text_ = nullptr;
  SteadySeconds now_;
  ProgressMeter meter_;
  LineProgress progress_;
  bool following_ = false;  // a run (not an identify exchange) is under way
  bool waiting_ = false;
  double shownAt_ = 0;      // when the text was last written
  int shownPercent_ = -1;
};

}  // namespace flash::ui
