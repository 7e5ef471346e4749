/*
 * Builds a radio session in a fixed order. Paths are located and the settings read, with each
 * problem reported. The links and the engine are then made on top of the loop, the clock and the
 * logs. The engine's events go to allEvents_, which passes them to events_ (link health, its note
 * in comms.txt, the front end, then later observers) and last to logFileNote_. That ordering lets
 * the log file's name close the log text. The links pass replies, the call that stops the version
 * timer and lost links to the engine.
 */
#include "session/radio_session.h"

#include "link/os/system_clock.h"
#include "logs/log_files.h"
#include "qt_host/qt_event_loop.h"
#include "settings/settings_location.h"

namespace flash {

namespace {

SessionOptions Located(SessionOptions options) {
  // LocateFiles is called only when a path is missing, and a path that was given is kept.
  if (!options.settingsPath.empty() && !options.commsLogPath.empty()) return options;
  const FileLocations found = LocateFiles();
  if (options.settingsPath.empty()) options.settingsPath = found.settingsPath;
  if (options.commsLogPath.empty()) options.commsLogPath = found.CommsLogPath();
  return options;
}

std::string FolderOf(const std::string& path) {
  // No slash, or only a leading one, gives an empty folder: "conf/update.ini" gives "conf", while
  // "/update.ini" gives "".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

RadioSession::RadioSession(WindowServices& window, SessionOptions options, SettingsProblemReport reportSettingsProblem)
    : paths_(Located(std::move(options))),
      reportSettingsProblem_(std::move(reportSettingsProblem)),
      loop_(std::make_unique<QtEventLoop>()),
      clock_(std::make_unique<SystemClock>()),
      logs_(std::make_unique<Logs>(window, *clock_, paths_.commsLogPath)) {
  // Without a caller's report, each problem becomes a log line and the log pane is shown.
  if (!reportSettingsProblem_) {
    reportSettingsProblem_ = [this, &window](const std::string& problem) {
      logs_->AppendLog(" " + problem + "\r\n");
      window.ShowLogPane();
    };
  }
  int ignoreErrors = kDefaultIgnoreErrors;
  // Whatever LoadSettings leaves in ignoreErrors, starting from the default, becomes the engine's
  // error policy below.
  for (const std::string& problem : LoadSettings(paths_.settingsPath, settings_, ignoreErrors)) {
    reportSettingsProblem_(problem);
  }
  // The links and the engine are built only after the settings are loaded, because they are made
  // from settings_.
  links_ = std::make_unique<RadioLinks>(settings_, *loop_, *logs_, window);
  engine_ = std::make_unique<FlashEngine>(window, *clock_, *logs_, *links_);
  engine_->Run().IgnoreErrors = ignoreErrors;
  // The link's health is measured first, then written, then the front ends hear.
  events_.Add(health_);
  // The health note is added after health_, so it reads figures that already include the run's
  // last events.
  events_.Add(healthNote_);
  allEvents_.Add(events_);
  allEvents_.Add(logFileNote_);
  engine_->SetObserver(&allEvents_);
  // These handlers capture this and call engine_, so the links must not outlive the engine's use
  // of them.
  links_->SetReplyHandlers([this](const std::uint8_t* bytes, std::uint8_t count) { engine_->ParseRadioReply(bytes, count); },
                           [this] { engine_->StopVersionTimer(); });
  links_->SetLinkLostHandler([this](const std::string& reason) { engine_->OnLinkLost(reason); });
}

RadioSession::~RadioSession() {
  // The observer is detached before the engine and the links are torn down.
  engine_->SetObserver(nullptr);
  // The links go before the loop their watcher posts through.
  engine_.reset();
  links_.reset();
}

EventLoop& RadioSession::Loop() { return *loop_; }

bool RadioSession::SaveSettings() const {
  int ignoreErrors = engine_->Run().IgnoreErrors;
  // While the session-only policy stands unchanged, the policy saved before it is written instead.
  if (sessionIgnoreErrors_ && ignoreErrors == *sessionIgnoreErrors_) ignoreErrors = savedIgnoreErrors_;
  // A first save into the user's configuration folder makes it; a folder
  // that cannot be made fails the save as an unwritable file does.
  std::string error;
  // The error text is not used; a folder that could not be made shows up as the save failing.
  MakePrivateFolders(FolderOf(paths_.settingsPath), error);
  const auto problem = flash::SaveSettings(paths_.settingsPath, settings_, ignoreErrors);
  if (problem) reportSettingsProblem_(*problem);
  return !problem;
}

void RadioSession::SetSessionIgnoreErrors(int ignoreErrors) {
  int& current = engine_->Run().IgnoreErrors;
  // The current policy is kept as the one to save only when it is not the session's own policy.
  // For example, with saved 0, setting 3 and then 5 keeps 0 saved, because current is 3, which
  // equals the session value.
  if (!sessionIgnoreErrors_ || current != *sessionIgnoreErrors_) savedIgnoreErrors_ = current;
  sessionIgnoreErrors_ = ignoreErrors;
  current = ignoreErrors;
}

void RadioSession::SetObserver(RunObserver* observer) {
  // The previous front end is removed before the new one is added, so at most one of them hears
  // events this way.
  if (frontEnd_ != nullptr) events_.Remove(*frontEnd_);
  frontEnd_ = observer;
  if (frontEnd_ != nullptr) events_.Add(*frontEnd_);
}

void RadioSession::HealthNote::OnRunEnded(const RunEnded&) {
  Logs& logs = *session_.logs_;
  // Nothing is written when the run's communication log is not open.
  if (!logs.CommsLogOpen()) return;
  logs.TraceNote("link health", std::string(" ").append(DescribeLinkHealth(session_.health_.Figures())));
}

void RadioSession::LogFileNote::OnRunEnded(const RunEnded&) {
  if (logs_.CommsLogOpen()) logs_.AppendLog(" Communication log: " + logs_.CommsLogPath() + "\r\n");
}

}  // namespace flash
