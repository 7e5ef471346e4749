#pragma once
// The bar above the log pane (and above the splash picture before the first
// run) that shows while error checking is off (IgnoreErrors 1): with it off
// nobody can tell whether an update worked, so the window says so where it
// cannot be missed, with one click to turn checking on. During a run the
// button waits for the run's end: the policy of a run does not change half-way.

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;

namespace flash::ui {

class ErrorCheckingBar final : public QFrame {
 public:
  explicit ErrorCheckingBar(QWidget* parent);

  // Called when the operator asks for error checking.
  void SetTurnOnHandler(std::function<void()> turnOn) { turnOn_ = std::move(turnOn); }
  // Shows or hides the bar for the run record's IgnoreErrors, and lets the
  // button work only when no run is under way.
  void Follow(int ignoreErrors, bool runUnderWay);

  QLabel* Text() const { return text_; }
  QPushButton* TurnOnButton() const { return button_; }

 private:
  QLabel* text_ = nullptr;
  QPushButton* button_ = nullptr;
  std::function<void()> turnOn_;
};

}  // namespace flash::ui
