#pragma once
// A program's radio session: everything a run needs, assembled and wired once
// for the window, the command-line program and their tests. It owns the clock,
// the window thread's event loop (Qt), the logs, the settings, both links and
// the engine; hands every reply, data-arrived notice and lost link to the
// engine; measures the link's health from the run's events, writes it to
// comms.txt at the end of a run, passes every event on to the front end, and
// names the run's comms.txt last in the log text.
// The front end gives the window services and routes its timer expiries here.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/flash_engine.h"
#include "engine/run_events.h"
#include "link/framing/radio_links.h"
#include "logs/logs.h"
#include "services/event_loop.h"
#include "session/link_health.h"
#include "settings/settings.h"

namespace flash {

class SystemClock;
class QtEventLoop;

// Empty paths are found as settings/settings_location.h says: update.ini in
// the current folder or the user's configuration folder, the logs beside it
// or in the user's state folder.
struct SessionOptions {
  std::string settingsPath;  // update.ini
  std::string commsLogPath;  // comms.txt; the earlier runs' logs are kept beside it
};

// Where a problem with update.ini is told, one line each: a file that cannot
// be read or a value out of range when the session starts, a save that
// failed. Nothing: the log (the window's log pane, shown for it).
using SettingsProblemReport = std::function<void(const std::string& problem)>;

class RadioSession final {
 public:
  // Reads the settings: the links follow them, and the engine takes the error policy.
  explicit RadioSession(WindowServices& window, SessionOptions options = {},
                        SettingsProblemReport reportSettingsProblem = {});
  ~RadioSession();
  RadioSession(const RadioSession&) = delete;
  RadioSession& operator=(const RadioSession&) = delete;

  // The front end's observer of the run's events (nothing: none); it hears
  // each event after the session has taken its measure.
  void SetObserver(RunObserver* observer);
  // Further observers, heard after the front end's, in the order added.
  void AddObserver(RunObserver& observer) { events_.Add(observer); }
  // A window timer expired.
  void OnTimer(int timerId) { engine_->OnTimer(timerId); }

  FlashEngine& Engine() { return *engine_; }
  const FlashEngine& Engine() const { return *engine_; }
  Logs& RunLogs() { return *logs_; }
  CommSettings& Settings() { return settings_; }
  const CommSettings& Settings() const { return settings_; }
  RadioLinks& Links() { return *links_; }
  EventLoop& Loop();
  const std::string& SettingsFile() const { return paths_.settingsPath; }
  const std::string& CommsLogFile() const { return logs_->CommsLogPath(); }
  // The last run's link health, measured from its events.
  LinkHealthFigures Health() const { return health_.Figures(); }
  // Writes the settings and the error policy back to update.ini, making its
  // folder first where it is missing; false, and the reason told where
  // settings problems go, when they were not saved.
  bool SaveSettings() const;
  // Sets the error policy for this session only: while it stands, a save
  // writes the policy the session had before (the program's command line,
  // which is never saved). A policy set afterwards is saved as usual.
  void SetSessionIgnoreErrors(int ignoreErrors);

 private:
  // Closes a run's communication log with one line of the link's health.
  class HealthNote final : public RunObserver {
   public:
    explicit HealthNote(RadioSession& session) : session_(session) {}
    void OnRunEnded(const RunEnded& event) override;

   private:
    RadioSession& session_;
  };
  // Names the run's communication log at the end of the log text, after
  // everything the front ends add.
  class LogFileNote final : public RunObserver {
   public:
    explicit LogFileNote(Logs& logs) : logs_(logs) {}
    void OnRunEnded(const RunEnded& event) override;

   private:
    Logs& logs_;
  };

  SessionOptions paths_;  // as found
  SettingsProblemReport reportSettingsProblem_;
  std::unique_ptr<QtEventLoop> loop_;
  std::unique_ptr<SystemClock> clock_;
  std::unique_ptr<Logs> logs_;
  CommSettings settings_;
  std::unique_ptr<RadioLinks> links_;
  std::unique_ptr<FlashEngine> engine_;
  LinkHealth health_;
  HealthNote healthNote_{*this};
  LogFileNote logFileNote_{*logs_};
  RunEventFanOut events_;   // the session's measures, then the front ends
  RunEventFanOut allEvents_;  // events_, then the log file's name
  RunObserver* frontEnd_ = nullptr;
  std::optional<int> sessionIgnoreErrors_;  // the policy set for this session only
  int savedIgnoreErrors_ = kDefaultIgnoreErrors;  // what a save writes while it stands
};

}  // namespace flash
