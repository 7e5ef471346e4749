#include "session/radio_session.h"

#include "link/os/system_clock.h"
#include "qt_host/qt_event_loop.h"

namespace flash {

RadioSession::RadioSession(WindowServices& window, SessionOptions options, SettingsProblemReport reportSettingsProblem)
    : settingsPath_(options.settingsPath.empty() ? SettingsPath() : std::move(options.settingsPath)),
      reportSettingsProblem_(std::move(reportSettingsProblem)),
      loop_(std::make_unique<QtEventLoop>()),
      clock_(std::make_unique<SystemClock>()),
      logs_(std::make_unique<Logs>(window, *clock_, options.commsLogPath)) {
  if (!reportSettingsProblem_) {
    reportSettingsProblem_ = [this, &window](const std::string& problem) {
      logs_->AppendLog(" " + problem + "\r\n");
      window.ShowLogPane();
    };
  }
  int ignoreErrors = kDefaultIgnoreErrors;
  for (const std::string& problem : LoadSettings(settingsPath_, settings_, ignoreErrors)) {
    reportSettingsProblem_(problem);
  }
  links_ = std::make_unique<RadioLinks>(settings_, *loop_, *logs_, window);
  engine_ = std::make_unique<FlashEngine>(window, *clock_, *logs_, *links_);
  engine_->Run().IgnoreErrors = ignoreErrors;
  // The link's health is measured first, then written, then the front ends hear.
  events_.Add(health_);
  events_.Add(healthNote_);
  engine_->SetObserver(&events_);
  links_->SetReplyHandlers([this](const std::uint8_t* bytes, std::uint8_t count) { engine_->ParseRadioReply(bytes, count); },
                           [this] { engine_->StopVersionTimer(); });
  links_->SetLinkLostHandler([this](const std::string& reason) { engine_->OnLinkLost(reason); });
}

RadioSession::~RadioSession() {
  engine_->SetObserver(nullptr);
  // The links go before the loop their watcher posts through.
  engine_.reset();
  links_.reset();
}

EventLoop& RadioSession::Loop() { return *loop_; }

bool RadioSession::SaveSettings() const {
  const auto problem = flash::SaveSettings(settingsPath_, settings_, engine_->Run().IgnoreErrors);
  if (problem) reportSettingsProblem_(*problem);
  return !problem;
}

void RadioSession::SetObserver(RunObserver* observer) {
  if (frontEnd_ != nullptr) events_.Remove(*frontEnd_);
  frontEnd_ = observer;
  if (frontEnd_ != nullptr) events_.Add(*frontEnd_);
}

void RadioSession::HealthNote::OnRunEnded(const RunEnded&) {
  Logs& logs = *session_.logs_;
  if (!logs.CommsLogOpen()) return;
  logs.TraceNote("link health", " " + DescribeLinkHealth(session_.health_.Figures()));
}

}  // namespace flash
