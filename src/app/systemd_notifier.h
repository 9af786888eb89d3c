#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "terminal/service_view.h"

namespace app {

// Tells systemd how pelnor-serverd stands (a Type=notify unit): READY=1 once the terminals' port
// listens and the first price table is in; RELOADING=1 and READY=1 around every later load; STATUS=
// with the table's rows and how the last load ended; STOPPING=1; WATCHDOG=1 from the service tick when
// the unit asks for a watchdog. It hears the core through the view callbacks, so it does not matter in
// which order, or how long after start-up, the first load ends. Outside systemd (no NOTIFY_SOCKET)
// libsystemd drops every message.
class SystemdNotifier final : public terminal::ServiceView {
public:
    using Sender = std::function<void(const std::string& message)>;
    using Clock = std::chrono::steady_clock;

    // Sends through sd_notify; the watchdog interval comes from WATCHDOG_USEC.
    SystemdNotifier();
    // interval zero: no watchdog.
    SystemdNotifier(Sender sender, std::chrono::microseconds watchdogInterval);

    void logAppended(const std::string&) override {}
    void startEnabledChanged(bool enabled) override;
    void loadStarted(terminal::LoadTrigger trigger) override;
    void loadFinished(const terminal::LoadReport& report) override;

    // The service is ending (SIGTERM, SIGINT).
    void stopping();
    // Called from every service tick; pets the watchdog at half its interval, so a stuck tick shows.
    void tick(Clock::time_point now = Clock::now());

    [[nodiscard]] bool ready() const { return m_ready; }

private:
    void send(const std::string& message);
    [[nodiscard]] std::string status() const;

    Sender m_sender;
    std::chrono::microseconds m_watchdogInterval{0};
    std::optional<Clock::time_point> m_lastWatchdog;
    bool m_listening = false;
    bool m_ready = false;
    bool m_reloading = false;
    bool m_stopping = false;
    std::optional<terminal::LoadReport> m_lastLoad;
};

}  // namespace app
