/*
 * Rate-limits log lines per kind: each kind's Window counts the lines written and left out since
 * its start, write() opens a new window once kWindow has passed, and summarise() turns the
 * left-out count into one line.
 */
#include "termlib/log_limiter.h"

#include "base/log_text.h"

namespace termlib {
namespace {

// Indexed by LogKind, so the order must follow the enum's.
constexpr std::array<const char*, 6> kSummaryNouns{"terminals connected",
                                                   "disconnections",
                                                   "connections refused",
                                                   "dropped items or connections",
                                                   "connections closed by the server",
                                                   "other events"};

}  // namespace

void LogLimiter::write(LogKind kind, const std::string& line, Clock::time_point now) {
    Window& window = m_windows[std::size_t(kind)];
    if (now - window.start >= kWindow) {
        summarise(kind, window);
        // Example: 14 Refused lines in one window write 10 and count 4; the first write after 10 s
        // logs "4 more connections refused..." before its own line.
        window = {now, 0, 0};
    }
    if (window.written < kBudget) {
        ++window.written;
        WriteLog(m_config, line);
    } else {
        ++window.left;
    }
}

void LogLimiter::flush(Clock::time_point now) {
    for (std::size_t kind = 0; kind < m_windows.size(); ++kind) {
        Window& window = m_windows[kind];
        // Windows with nothing left out keep their start; the next write() renews them.
        if (window.left > 0 && now - window.start >= kWindow) {
            summarise(LogKind(kind), window);
            window = {now, 0, 0};
        }
    }
}

void LogLimiter::flushAll() {
    for (std::size_t kind = 0; kind < m_windows.size(); ++kind) summarise(LogKind(kind), m_windows[kind]);
}

void LogLimiter::summarise(LogKind kind, Window& window) {
    if (window.left == 0) return;
    WriteLog(m_config, std::to_string(window.left) + " more " + kSummaryNouns[std::size_t(kind)] + " in the last " +
                           std::to_string(kWindow.count()) + " s, not logged one by one");
    window.left = 0;
}

std::string LogText(std::string_view cp1252) {
    return base::EscapeForLog(cp1252, base::LogEncoding::Utf8);
}

}  // namespace termlib
