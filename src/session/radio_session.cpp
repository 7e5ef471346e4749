#include "session/radio_session.h"

#include "link/os/system_clock.h"
#include "qt_host/qt_event_loop.h"

namespace flash {

RadioSession::RadioSession(WindowServices& window, SessionOptions options)
    : settingsPath_(options.settingsPath.empty() ? SettingsPath() : std::move(options.settingsPath)),
      loop_(std::make_unique<QtEventLoop>()),
      clock_(std::make_unique<SystemClock>()),
      logs_(std::make_unique<Logs>(window, *clock_, options.commsLogPath)) {
  int ignoreErrors = kDefaultIgnoreErrors;
  LoadSettings(settingsPath_, settings_, ignoreErrors);
  links_ = std::make_unique<RadioLinks>(settings_, *loop_, *logs_, window);
  engine_ = std::make_unique<FlashEngine>(window, *clock_, *logs_, *links_);
  engine_->Run().IgnoreErrors = ignoreErrors;
  engine_->SetObserver(this);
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

void RadioSession::SaveSettings() const { flash::SaveSettings(settingsPath_, settings_, engine_->Run().IgnoreErrors); }

void RadioSession::OnRunStarted(const RunStarted& event) {
  health_.Reset();
  if (frontEnd_ != nullptr) frontEnd_->OnRunStarted(event);
}

void RadioSession::OnRadioIdentified(const RadioIdentified& event) {
  if (frontEnd_ != nullptr) frontEnd_->OnRadioIdentified(event);
}

void RadioSession::OnProgress(const RunProgress& event) {
  if (frontEnd_ != nullptr) frontEnd_->OnProgress(event);
}

void RadioSession::OnPacketRepeated(const PacketRepeated& event) {
  health_.Observe(event);
  if (frontEnd_ != nullptr) frontEnd_->OnPacketRepeated(event);
}

void RadioSession::OnReplyIgnored(const ReplyIgnored& event) {
  health_.Observe(event);
  if (frontEnd_ != nullptr) frontEnd_->OnReplyIgnored(event);
}

void RadioSession::OnAnswerTimed(const AnswerTimed& event) {
  health_.Observe(event);
  if (frontEnd_ != nullptr) frontEnd_->OnAnswerTimed(event);
}

void RadioSession::OnLinkLost(const LinkLost& event) {
  if (frontEnd_ != nullptr) frontEnd_->OnLinkLost(event);
}

void RadioSession::OnRunEnded(const RunEnded& event) {
  // One line of the link's health closes the run's communication log.
  if (logs_->CommsLogOpen()) {
    const ReplyLedger::Counts& books = engine_->Ledger().Totals();
    logs_->TraceNote("link health", " " + DescribeLinkHealth(health_.Figures()) + "; packets awaiting an answer " +
                                        std::to_string(books.sends) + ", answers counted " +
                                        std::to_string(books.answers) + ", presumed lost " +
                                        std::to_string(books.presumedLost));
  }
  if (frontEnd_ != nullptr) frontEnd_->OnRunEnded(event);
}

}  // namespace flash
