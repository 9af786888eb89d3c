#pragma once

#include <filesystem>
#include <memory>

#include "status/activity.h"
#include "status/event_stream.h"
#include "status/status_settings.h"
#include "terminal/service_views.h"

namespace common {
struct PelnorIni;
}

namespace terminal {
class Service;
class ServiceView;
}  // namespace terminal

namespace status {
class Console;
class NotFoundStore;
}  // namespace status

namespace app {

// The web console of either program: reads pelnor.ini [STATUS], keeps what the core reports from the
// start (join view() to the core's views before startUp) and serves it once the core is up.
class StatusConsole final {
public:
    // pelnorIni: pelnor.ini as read once for every section; its own problems are reported elsewhere.
    StatusConsole(const std::filesystem::path& programDir, const common::PelnorIni& pelnorIni);
    ~StatusConsole();
    StatusConsole(const StatusConsole&) = delete;
    StatusConsole& operator=(const StatusConsole&) = delete;

    [[nodiscard]] terminal::ServiceView& view() { return m_views; }
    // Tells front ends attached over the console how far a load has come: join it to the core's reporter.
    [[nodiscard]] catalogue::ProgressReporter& progress() { return m_events.progress(); }
    // Reports bad settings once (log and standard error), then listens unless the settings forbid it.
    // The console's lines go into the core's log; the service goes on whatever happens here.
    void start(terminal::Service& service);
    // Stops serving and writes what the codes-not-found store still holds; the program's end goes on
    // without it. Before anything that may wait for the database, so that no code is lost to a hang.
    void stop();

private:
    status::StatusSettingsRead m_read;
    status::Activity m_activity;
    status::EventStream m_events;
    terminal::ServiceViews m_views{&m_activity, &m_events};
    std::unique_ptr<status::NotFoundStore> m_store;
    std::unique_ptr<status::Console> m_console;
};

}  // namespace app
