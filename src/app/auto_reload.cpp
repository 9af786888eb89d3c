/*
 * Reads the [RELOAD] section into ReloadSettings, keeping one warning per rejected value with the
 * default that replaced it, and turns those settings into reload requests. AutoReload calls its
 * Reload callback from a repeating interval timer and, when the database is a server path, from
 * event announcements. Announcements are gathered into bursts: each one restarts a single-shot
 * settle timer, capped so that no burst waits past longestWait, and settled() then reloads once.
 * Listener callbacks arrive on other threads and are only posted through m_posted, so the counters
 * and timers are touched on the owning thread alone.
 */
#include "app/auto_reload.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/journal_stream.h"
#include "common/cp1252.h"
#include "common/ini_file.h"
#include "common/pelnor_ini.h"

namespace app {
namespace {

constexpr const char* kSection = "RELOAD";
constexpr long long kShortestInterval = 10;
constexpr long long kLongestInterval = 86400;
constexpr long long kLongestSettle = 3600;
constexpr long long kLongestKeep = 3650;
constexpr size_t kLongestEventName = 127;

// Only plain digits pass, at most nine of them, so strtoll cannot overflow; "", "+5", "-1" and "
// 5" give nullopt, and "0010" gives 10 when the range allows it.
std::optional<long long> Seconds(const std::string& text, long long low, long long high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Seconds with up to three decimals ("2", "0.25"), from 0 to high.
std::optional<std::chrono::milliseconds> Milliseconds(const std::string& text, long long high) {
    // Splits at the first '.', so "2." (empty fraction), ".5" (empty whole part, rejected by
    // Seconds), "1.2345" and "1.2.3" are all refused.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (point != std::string::npos && (fraction.empty() || fraction.size() > 3)) return std::nullopt;
    for (const char c : fraction)
        if (c < '0' || c > '9') return std::nullopt;
    const auto seconds = Seconds(whole, 0, high);
    if (!seconds) return std::nullopt;
    // Pads the fraction to three digits: "0.25" reads "250", giving 250 ms; "1.5" gives 1500 ms.
    const long long thousandths = fraction.empty() ? 0 : std::stoll((fraction + "00").substr(0, 3));
    // At the ceiling only the whole value passes: with high 3600, "3600.0" gives 3600000 ms and
    // "3600.001" is refused.
    if (*seconds == high && thousandths > 0) return std::nullopt;
    return std::chrono::milliseconds(*seconds * 1000 + thousandths);
}

// An engine message is several lines; the log takes one.
std::string OneLine(std::string text) {
    // CR and LF each become a space, so a CRLF pair leaves two spaces.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// For example: pelnor.ini: [RELOAD] Interval="5x" is not 0 (none) or a number of seconds from 10
// to 86400; using 0.
std::string Problem(const char* key, const std::string& value, const char* expected, const char* fallback) {
    return std::string(kPelnorIni) + ": [RELOAD] " + key + "=\"" + value + "\" is not " + expected + "; using " +
           fallback;
}

}  // namespace

ReloadSettingsRead ParseReloadSettings(const common::IniFile& ini) {
    ReloadSettingsRead read;
    ReloadSettings& settings = read.settings;

    // An empty Event is accepted and means no events; a rejected one leaves settings.event empty
    // as well.
    const std::string event = ini.value(kSection, "Event");
    const bool eventOk = event.size() <= kLongestEventName && std::none_of(event.begin(), event.end(), [](char c) {
                             return static_cast<unsigned char>(c) < 0x20 || c == ';';
                         });
    if (eventOk) {
        settings.event = event;
    } else {
        read.problems.push_back(Problem("Event", event,
                                        "an event name (at most 127 characters, no control characters and no \";\": "
                                        "a comment goes on a line of its own)",
                                        "none"));
    }

    // An absent or empty Interval keeps 0. "5" parses but falls below 10, so it becomes 10 with a
    // warning. "abc" or "90000" gives a warning and stays 0.
    if (const std::string interval = ini.value(kSection, "Interval"); !interval.empty()) {
        const auto seconds = Seconds(interval, 0, kLongestInterval);
        if (seconds && (*seconds == 0 || *seconds >= kShortestInterval)) {
            settings.interval = std::chrono::seconds(*seconds);
        } else if (seconds) {
            // Asked for frequent reloads: the most frequent there are, and said so, rather than none.
            settings.interval = std::chrono::seconds(kShortestInterval);
            read.problems.push_back(std::string(kPelnorIni) + ": [RELOAD] Interval=\"" + interval +
                                    "\" is below the shortest interval, 10 seconds; using 10");
        } else {
            read.problems.push_back(
                Problem("Interval", interval, "0 (none) or a number of seconds from 10 to 86400", "0"));
        }
    }
    // A valid Settle counts as given, so eventsAnnounced uses it even for a patchable table
    // instead of settleForChanges.
    if (const std::string settle = ini.value(kSection, "Settle"); !settle.empty()) {
        if (const auto settleTime = Milliseconds(settle, kLongestSettle)) {
            settings.settle = *settleTime;
            settings.settleGiven = true;
        } else {
            // The default said is the one used, change log or not.
            settings.settleGiven = true;
            read.problems.push_back(Problem("Settle", settle, "a number of seconds from 0 to 3600", "2"));
        }
    }
    // Days become hours: "30" gives 720 h, and "0" gives 0 h, which the header reads as keeping
    // lines for ever.
    if (const std::string keep = ini.value(kSection, "ChangeLogDays"); !keep.empty()) {
        if (const auto days = Seconds(keep, 0, kLongestKeep))
            settings.keepChanges = std::chrono::hours(24 * *days);
        else
            read.problems.push_back(Problem("ChangeLogDays", keep, "0 (for ever) or a number of days up to 3650", "7"));
    }
    const std::string newDay = ini.value(kSection, "NewDay");
    // Computed after Event and Interval are parsed, so an Interval raised to 10 counts here, while
    // a rejected Event does not.
    const bool othersAutomatic = !settings.event.empty() || settings.interval.count() > 0;
    if (newDay == "1") {
        settings.newDay = true;
    } else if (newDay == "0") {
        settings.newDay = false;
    } else {
        settings.newDay = othersAutomatic;
        // Anything other than "0" or "1", "yes" included, is a problem, and the fallback it names
        // matches othersAutomatic.
        if (!newDay.empty()) read.problems.push_back(Problem("NewDay", newDay, "0 or 1", othersAutomatic ? "1" : "0"));
    }
    // With Settle=120, longestWait becomes 120 s, so even a single event still waits its full
    // settle before the cap cuts it short.
    settings.longestWait = std::max<std::chrono::milliseconds>(std::chrono::seconds(60), settings.settle);
    return read;
}

ReloadSettingsRead ReadReloadSettings(const std::filesystem::path& programDirectory) {
    const common::PelnorIni file = common::ReadPelnorIni(programDirectory);
    ReloadSettingsRead read = ParseReloadSettings(file.ini);
    // Problems with the file itself come before problems with its values.
    read.problems.insert(read.problems.begin(), file.problems.begin(), file.problems.end());
    return read;
}

// The timers connect with m_context as receiver, so their calls stop once it is destroyed.
// Qt::CoarseTimer lets the interval fire within about 5% of its period.
AutoReload::AutoReload(ReloadSettings settings, Reload reload, Log log, database::EventListener::Timing timing)
    : m_settings(std::move(settings)), m_reload(std::move(reload)), m_log(std::move(log)), m_timing(timing) {
    m_intervalTimer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_intervalTimer, &QTimer::timeout, &m_context,
                     [this] { m_reload(terminal::LoadTrigger::Timer); });
    m_settleTimer.setSingleShot(true);
    QObject::connect(&m_settleTimer, &QTimer::timeout, &m_context, [this] { settled(); });
}

AutoReload::~AutoReload() {
    // Runs in the body, before any member is destroyed; without it m_patchable, declared after
    // m_listener, would be destroyed first.
    m_listener.reset();
}

void AutoReload::reportProblems(const std::vector<std::string>& problems) const {
    // When standard error is the journal, the logged copy already reaches it, so the second print
    // is skipped. Only that print converts CP1252 to UTF-8.
    const bool standardErrorIsJournal = IsJournalStream(STDERR_FILENO);
    for (const std::string& problem : problems) {
        m_log(problem, terminal::LogPriority::Warning);
        if (!standardErrorIsJournal)
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, common::Cp1252ToUtf8(problem).c_str());
    }
    std::fflush(stderr);
}

void AutoReload::start(const database::ConnectionOptions& loadingConnection) {
    // The interval timer repeats; an interval of 0 starts no timer.
    if (m_settings.interval.count() > 0) {
        m_intervalTimer.start(m_settings.interval);
        m_log("Timed reload every " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_settings.interval).count()) + " s",
              terminal::LogPriority::Info);
    }
    if (m_settings.event.empty()) return;
    // An embedded database gets only the warning: the interval timer started above keeps running,
    // but no listener is made.
    if (!database::EventListener::IsServerPath(loadingConnection.database)) {
        m_log("Database events off: the database " + loadingConnection.database +
                  " opens in the embedded engine, whose events reach no other program; reloading on event \"" +
                  m_settings.event + "\" needs the Firebird server (a path host:path)",
              terminal::LogPriority::Warning);
        return;
    }
    database::EventListener::Callbacks callbacks;
    // Each callback runs on a thread of the client library or of the listener: it only posts the work.
    callbacks.onEvent = [this](unsigned long count) { m_posted.post([this, count] { eventsAnnounced(count); }); };
    callbacks.onListening = [this] { m_posted.post([this] { listening(); }); };
    callbacks.onLost = [this](const std::string& reason) { m_posted.post([this, reason] { connectionLost(reason); }); };
    callbacks.onRecovered = [this] { m_posted.post([this] { connectionRecovered(); }); };
    // Only listens for a non-empty event on a server path; the callbacks above capture this, which
    // the destructor's early reset relies on.
    m_listener =
        std::make_unique<database::EventListener>(loadingConnection.database, loadingConnection.attachmentBlock(),
                                                  m_settings.event, std::move(callbacks), m_timing);
    m_listener->start();
}

void AutoReload::listening() {
    // Said once: later registrations follow a loss, and the return is logged as such.
    if (std::exchange(m_listening, true)) return;
    m_log("Database events: listening for \"" + m_settings.event + "\"", terminal::LogPriority::Info);
}

void AutoReload::eventsAnnounced(unsigned long count) {
    m_announced += count;
    // The burst clock starts at the first event and resets only in settled() or
    // connectionRecovered().
    if (!m_burstStarted.isValid()) m_burstStarted.start();
    const auto waited = std::chrono::milliseconds(m_burstStarted.elapsed());
    // Settle 2 s and longestWait 60 s, with an event every second: each event restarts the 2 s
    // wait until about 59 s into the burst, when left is 1 s; at 60 s, left is 0 and the timer
    // fires at once.
    const auto left = std::max(std::chrono::milliseconds(0), m_settings.longestWait - waited);
    const bool patchable = m_patchable && m_patchable();
    // settleForChanges (250 ms) applies only when the file gave no Settle and the patchable check
    // returns true; without setPatchable the plain settle is used.
    const auto settle = m_settings.settleGiven || !patchable ? m_settings.settle : m_settings.settleForChanges;
    m_settleTimer.start(std::min(settle, left));
}

void AutoReload::settled() {
    m_log("Database event \"" + m_settings.event + "\" (" + std::to_string(m_announced) +
              " announced): reloading the price table",
          terminal::LogPriority::Info);
    // Clearing the count and the burst clock makes the next announcement open a new burst with a
    // full longestWait.
    m_announced = 0;
    m_burstStarted.invalidate();
    m_reload(terminal::LoadTrigger::DatabaseEvent);
}

void AutoReload::connectionLost(const std::string& reason) {
    m_log("Database events: connection lost (" + OneLine(reason) + "); retrying", terminal::LogPriority::Warning);
}

void AutoReload::connectionRecovered() {
    // Changes made while the connection was down were not announced: one reload takes them all.
    m_settleTimer.stop();
    m_announced = 0;
    m_burstStarted.invalidate();
    m_log("Database events: connection back; reloading the price table", terminal::LogPriority::Notice);
    m_reload(terminal::LoadTrigger::EventsBack);
}

}  // namespace app
