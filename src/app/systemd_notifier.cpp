/*
 * Turns the core's view callbacks into sd_notify messages; the sender can be replaced so that the
 * messages can be captured. Four flags carry the state. m_listening and m_ready are each set only
 * once. READY=1 is sent when both listening and a successful load hold, by whichever of
 * startEnabledChanged and loadFinished sees the second one. m_reloading marks a load that began
 * after ready, and m_stopping silences every later load message. status() builds the STATUS= text
 * from the last stored report, and tick() sends WATCHDOG=1 on its own schedule.
 */
#include "app/systemd_notifier.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <cstdint>
#include <ctime>
#include <utility>

#include "common/cp1252.h"

namespace app {
namespace {

std::chrono::microseconds WatchdogIntervalFromEnvironment() {
    uint64_t usec = 0;
    // A result of zero means no watchdog is expected, and a negative one is an error; both give an
    // interval of 0, which tick() reads as no watchdog.
    if (sd_watchdog_enabled(0, &usec) > 0) return std::chrono::microseconds(usec);
    return std::chrono::microseconds(0);
}

std::string LocalTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // 19 characters of "YYYY-MM-DD HH:MM:SS" plus the terminator fit in 32 bytes.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// STATUS= is one line of UTF-8; an engine message may hold line breaks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

SystemdNotifier::SystemdNotifier()
    : SystemdNotifier([](const std::string& message) { sd_notify(0, message.c_str()); },
                      WatchdogIntervalFromEnvironment()) {}

SystemdNotifier::SystemdNotifier(Sender sender, std::chrono::microseconds watchdogInterval)
    : m_sender(std::move(sender)), m_watchdogInterval(watchdogInterval) {}

void SystemdNotifier::send(const std::string& message) {
    m_sender(message);
}

std::string SystemdNotifier::status() const {
    // No load has finished yet.
    if (!m_lastLoad) return "STATUS=Loading the price table";
    const auto& load = *m_lastLoad;
    std::string text = "STATUS=Price table: " + std::to_string(load.rows) + " rows; last load (" +
                       terminal::LoadTriggerName(load.trigger) + ") " + (load.ok ? "done" : "failed") + " at " +
                       LocalTime(load.finishedAt) + " in " + std::to_string(load.duration.count()) + " ms";
    // The failure text arrives in CP1252 and is converted, because STATUS= must be UTF-8.
    if (!load.ok) text += ": " + OneLine(common::Cp1252ToUtf8(load.failure));
    if (m_reloading) text += "; reloading";
    return text;
}

void SystemdNotifier::startEnabledChanged(bool enabled) {
    // The core turns "Inicio" off exactly when the terminal server has started listening.
    if (enabled || m_listening) return;
    m_listening = true;
    // Covers the case where the first good load finished before the port listened; otherwise
    // loadFinished sends READY=1.
    if (!m_ready && m_lastLoad && m_lastLoad->ok) {
        m_ready = true;
        send("READY=1\n" + status());
    }
}

void SystemdNotifier::loadStarted(terminal::LoadTrigger) {
    if (m_stopping) return;
    // Before READY=1, systemd is still starting the unit, so a load start only refreshes STATUS
    // and sends no RELOADING=1.
    if (!m_ready) {
        send(status());
        return;
    }
    m_reloading = true;
    // MONOTONIC_USEC lets a newer systemd match the reload to its own request.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, tv_sec 12 and tv_nsec 345678000 give 12345678 µs.
    const uint64_t usec = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec) + "\n" + status());
}

void SystemdNotifier::loadFinished(const terminal::LoadReport& report) {
    // The report is kept even while stopping, so the stored state stays current; only the messages
    // stop.
    m_lastLoad = report;
    if (m_stopping) return;
    if (m_reloading) {
        // Back in service after a reload, completed or failed: a failed one keeps the previous table.
        m_reloading = false;
        send("READY=1\n" + status());
        return;
    }
    // A failed first load, or one finished before listening, leaves m_ready false and only updates
    // STATUS.
    if (!m_ready && report.ok && m_listening) {
        m_ready = true;
        send("READY=1\n" + status());
        return;
    }
    send(status());
}

void SystemdNotifier::stopping() {
    if (m_stopping) return;
    m_stopping = true;
    send("STOPPING=1\nSTATUS=Stopping");
}

void SystemdNotifier::tick(Clock::time_point now) {
    if (m_watchdogInterval.count() <= 0) return;
    // With a 20 s interval the watchdog is sent at most every 10 s; the first tick always sends.
    if (m_lastWatchdog && now - *m_lastWatchdog < m_watchdogInterval / 2) return;
    m_lastWatchdog = now;
    send("WATCHDOG=1");
}

}  // namespace app
