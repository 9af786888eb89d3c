#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/posted_work.h"
#include "database/connection_options.h"
#include "database/event_listener.h"
#include "terminal/load_report.h"
#include "terminal/service_view.h"

namespace common {
class IniFile;
}

namespace app {

// Section [RELOAD] of pelnor.ini: what reloads the price table without the operator.
struct ReloadSettings {
    std::string event;                       // Firebird event name; empty: no events
    std::chrono::milliseconds interval{0};   // between timed reloads; 0: none
    std::chrono::milliseconds settle{2000};  // quiet after the last event before the reload
    // Without a Settle of the file's own, a table that takes the logged changes waits this long: a patch
    // costs what changed, so there is little to gather.
    bool settleGiven = false;
    std::chrono::milliseconds settleForChanges{250};
    // How long the database's change log keeps its lines (this service deletes older ones); 0: for ever.
    std::chrono::hours keepChanges{24 * 7};
    // A stream of events that never pauses for settle still reloads this long after its first event.
    std::chrono::milliseconds longestWait{60000};
    // Reload just after the database's midnight, when a promotion starts or ends without a commit. Off
    // unless asked for, or unless the file asks for other automatic reloads (Event or Interval).
    bool newDay = false;
};

struct ReloadSettingsRead {
    ReloadSettings settings;
    // One text per bad value, saying which default took its place.
    std::vector<std::string> problems;
};

inline constexpr const char* kPelnorIni = "pelnor.ini";  // common::kPelnorIniName

// Reads [RELOAD] of pelnor.ini in the program directory; no file gives the defaults, which reload nothing.
[[nodiscard]] ReloadSettingsRead ReadReloadSettings(const std::filesystem::path& programDirectory);
[[nodiscard]] ReloadSettingsRead ParseReloadSettings(const common::IniFile& ini);

// Asks the service for reloads: every Interval, and Settle after the database announced price changes.
// Lives on the service's thread; the listener's callbacks are queued into that thread's event loop.
class AutoReload final {
public:
    using Reload = std::function<void(terminal::LoadTrigger)>;
    // One line of the service's log and how much it matters.
    using Log = std::function<void(const std::string&, terminal::LogPriority)>;

    AutoReload(ReloadSettings settings, Reload reload, Log log, database::EventListener::Timing timing = {});
    // Stops the listener before anything it could call back into is gone.
    ~AutoReload();
    AutoReload(const AutoReload&) = delete;
    AutoReload& operator=(const AutoReload&) = delete;

    // Each bad setting once: in the log, and on standard error unless that is the journal too.
    void reportProblems(const std::vector<std::string>& problems) const;
    // Asked when changes are announced: whether the table in service takes them as a patch.
    void setPatchable(std::function<bool()> patchable) { m_patchable = std::move(patchable); }
    // Starts the timer, and the event listener on the database the loads read (its path and login).
    void start(const database::ConnectionOptions& loadingConnection);

private:
    void listening();
    void eventsAnnounced(unsigned long count);
    void settled();
    void connectionLost(const std::string& reason);
    void connectionRecovered();

    ReloadSettings m_settings;
    Reload m_reload;
    Log m_log;
    database::EventListener::Timing m_timing;
    QObject m_context;    // the timers' calls are dropped once it is gone
    PostedWork m_posted;  // the listener's calls, from its threads; dropped once it is gone
    QTimer m_intervalTimer;
    QTimer m_settleTimer;
    QElapsedTimer m_burstStarted;
    unsigned long long m_announced = 0;
    bool m_listening = false;
    std::unique_ptr<database::EventListener> m_listener;
    std::function<bool()> m_patchable;
};

}  // namespace app
