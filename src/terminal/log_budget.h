#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Log lines that a peer can cause as fast as it likes. Each kind has a budget per window: lines within it
// are logged as they come, the rest only counted and summed up in one line once the window has ended, so
// that no peer grows the log (and, through the journal's own rate limit, pushes out everyone else's lines)
// faster than a few lines a second.
namespace terminal {

using LogClock = std::chrono::steady_clock;

// One budget: a window starts with the first line after the last one ended.
class WindowBudget final {
public:
    WindowBudget(int linesPerWindow, LogClock::duration window) : m_linesPerWindow(linesPerWindow), m_window(window) {}

    // Closes a window that has ended: the lines it held back (0 when none, or when none had ended).
    [[nodiscard]] int64_t close(LogClock::time_point now);
    // Counts a line in the open window (close first); whether it is logged.
    [[nodiscard]] bool spend(LogClock::time_point now);
    [[nodiscard]] bool idle() const { return !m_open; }

private:
    int m_linesPerWindow;
    LogClock::duration m_window;
    bool m_open = false;
    LogClock::time_point m_windowStart{};
    int m_lines = 0;
    int64_t m_heldBack = 0;
};

// The terminals' response lines, all terminals together: 10 per 10 s.
class ResponseLogBudget final {
public:
    using Clock = LogClock;
    static constexpr int kLinesPerWindow = 10;
    static constexpr std::chrono::seconds kWindow{10};

    // The lines to log now for this response line; an empty line only closes a window that has ended.
    [[nodiscard]] std::vector<std::string> take(std::string line, Clock::time_point now);

private:
    WindowBudget m_budget{kLinesPerWindow, kWindow};
};

// The query lines ("#code"), per terminal: 30 per 10 s, beyond what a person scanning reaches; a
// terminal that asks faster gets "terminal 5: 1840 more queries in 10 s" when its window ends.
class QueryLogBudget final {
public:
    using Clock = LogClock;
    static constexpr int kLinesPerWindow = 30;
    static constexpr std::chrono::seconds kWindow{10};

    struct Summary {
        int32_t terminalId;
        std::string text;
    };
    struct Take {
        std::optional<Summary> summary;  // of the terminal's window that had ended: log it first
        bool logLine;                    // whether this query's own line is logged
    };

    // A query line of terminalId at now.
    [[nodiscard]] Take take(int32_t terminalId, Clock::time_point now);
    // The summaries of every terminal whose window has ended (a terminal gone quiet is summed up too).
    [[nodiscard]] std::vector<Summary> closeEnded(Clock::time_point now);

private:
    [[nodiscard]] static Summary summary(int32_t terminalId, int64_t heldBack);

    std::map<int32_t, WindowBudget> m_terminals;
};

}  // namespace terminal
