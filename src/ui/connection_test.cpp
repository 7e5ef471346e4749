#include "ui/connection_test.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "qt_host/qt_window_timers.h"
#include "session/radio_session.h"

namespace flash::ui {

// The window services of the test's session: its timers, and nothing shown.
// Identify opens no dialog; what it would write in the log or the status bar
// is the window's business, not the test's.
class QuietWindowServices final : public WindowServices {
 public:
  void SetTimerHandler(std::function<void(int timerId)> onTimer) { timers_.SetHandler(std::move(onTimer)); }

  void SetTimer(int timerId, int milliseconds) override { timers_.Set(timerId, milliseconds); }
  void KillTimer(int timerId) override { timers_.Kill(timerId); }
  void SetLogPaneText(const std::string&) override {}
  void AppendLogPaneText(std::string_view) override {}
  void ShowLogPane() override {}
  void HideSplash() override {}
  void SetStatusPane(int, const std::string&) override {}
  std::optional<std::string> ChooseOpenFile(const OpenFileRequest&) override { return std::nullopt; }
  void MessageBox(const std::string&) override {}
  void ShowDialog(int) override {}
  void WarningBeep() override {}

 private:
  QtWindowTimers timers_;
};

ConnectionTest::ConnectionTest(CommSettings values, Handlers handlers)
    : values_(std::move(values)), handlers_(std::move(handlers)), context_(std::make_unique<QObject>()) {}

ConnectionTest::~ConnectionTest() {
  handlers_ = {};
  if (worker_.joinable()) worker_.join();
  if (session_) session_->Engine().StopByOperator("Test Connection closed");
  session_.reset();
  window_.reset();
  // A result the worker posted and nobody took goes with its receiver.
  context_.reset();
}

void ConnectionTest::Start() {
  if (running_ || worker_.joinable()) return;
  running_ = true;
  worker_ = std::thread([this, values = values_] {
    std::vector<CheckStep> steps = CheckLink(values);
    QMetaObject::invokeMethod(
        context_.get(), [this, steps = std::move(steps)] { OnChecked(steps); }, Qt::QueuedConnection);
  });
}

void ConnectionTest::OnChecked(const std::vector<CheckStep>& steps) {
  worker_.join();
  for (const CheckStep& step : steps) {
    if (handlers_.onStep) handlers_.onStep(step);
  }
  if (!AllPassed(steps)) {
    running_ = false;
    if (handlers_.onFinished) handlers_.onFinished(std::nullopt);
    return;
  }
  if (handlers_.onAsking) handlers_.onAsking();
  // The checks closed what they opened; the radio is asked over the link as a run opens it.
  window_ = std::make_unique<QuietWindowServices>();
  // No comms.txt: the last run's stays as it was. update.ini is only read.
  session_ = std::make_unique<RadioSession>(*window_, SessionOptions{{}, {}});
  session_->Settings() = values_;
  session_->SetObserver(this);
  window_->SetTimerHandler([this](int timerId) {
    if (session_) session_->OnTimer(timerId);
  });
  session_->Engine().Identify();
}

void ConnectionTest::OnRadioIdentified(const RadioIdentified& event) { radio_ = event; }

void ConnectionTest::OnRunEnded(const RunEnded& event) {
  if (!radio_ && event.outcome == RunOutcome::Stopped) {
    Finish({"the radio answers", CheckVerdict::Unknown, "the test was stopped"});
  } else {
    Finish(IdentifyStep(radio_ ? &*radio_ : nullptr, event, session_->Links().SilenceHint()));
  }
}

void ConnectionTest::Finish(const CheckStep& last) {
  running_ = false;
  if (handlers_.onStep) handlers_.onStep(last);
  if (handlers_.onFinished) handlers_.onFinished(radio_);
  // The port goes back as soon as the engine has let go of it, not when the dialog closes.
  QTimer::singleShot(0, context_.get(), [this] {
    session_.reset();
    window_.reset();
  });
}

}  // namespace flash::ui
