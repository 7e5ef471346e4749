#pragma once
// Test Connection of the Setup dialog: the link that the dialog's values
// describe is checked step by step (CheckSerialPort / CheckUdpRadio), then the
// radio is asked for its model and DSP version by the engine's Identify, on a
// session of its own made from those values. Nothing is saved, no comms.txt is
// written and the window's session is not touched. The checks run on a worker
// thread (a host name may take a while to resolve); the question to the radio
// runs on the window's event loop and takes up to 10 s when the radio is silent.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_events.h"
#include "session/connection_checks.h"
#include "settings/settings.h"

class QObject;

namespace flash {
class RadioSession;
}

namespace flash::ui {

class QuietWindowServices;

class ConnectionTest final : private RunObserver {
 public:
  struct Handlers {
    std::function<void(const CheckStep& step)> onStep;  // each step as it is judged
    std::function<void()> onAsking;                     // the checks passed: the radio is being asked
    // The test is over: what the radio said, when it answered.
    std::function<void(const std::optional<RadioIdentified>& radio)> onFinished;
  };

  ConnectionTest(CommSettings values, Handlers handlers);
  // Stops a question under way without a word: the handlers are not called again.
  ~ConnectionTest() override;
  ConnectionTest(const ConnectionTest&) = delete;
  ConnectionTest& operator=(const ConnectionTest&) = delete;

  void Start();
  bool Running() const { return running_; }

 private:
  void OnChecked(const std::vector<CheckStep>& steps);
  void OnRadioIdentified(const RadioIdentified& event) override;
  void OnRunEnded(const RunEnded& event) override;
  void Finish(const CheckStep& last);

  CommSettings values_;
  Handlers handlers_;
  bool running_ = false;
  std::optional<RadioIdentified> radio_;
  std::unique_ptr<QObject> context_;  // receives the worker's result; dropped with it
  std::unique_ptr<QuietWindowServices> window_;
  std::unique_ptr<RadioSession> session_;
  std::thread worker_;
};

}  // namespace flash::ui
