/*
 * Limits how many log lines pass in each time window. A WindowBudget opens a window at its first
 * spend, lets m_linesPerWindow lines through and counts the rest. Once the window's length has
 * passed, close returns that count and resets it. ResponseLogBudget shares one budget across all
 * responses, while QueryLogBudget keeps one budget per terminal id. Callers run close before
 * spend, so the held-back count is reported before a new window opens.
 */
#include "terminal/log_budget.h"

#include <iterator>
#include <utility>

namespace terminal {

int64_t WindowBudget::close(LogClock::time_point now) {
    // The window ends once now minus its start reaches m_window. With a 10 s window opened at t=0,
    // close gives 0 at 9.9 s and the held-back count at 10 s.
    if (!m_open || now - m_windowStart < m_window) return 0;
    m_open = false;
    return std::exchange(m_heldBack, 0);
}

bool WindowBudget::spend(LogClock::time_point now) {
    if (!m_open) {
        m_open = true;
        m_windowStart = now;
        m_lines = 0;
    }
    // With a limit of 3, the fourth and fifth lines return false and m_heldBack becomes 2.
    if (m_lines < m_linesPerWindow) {
        ++m_lines;
        return true;
    }
    ++m_heldBack;
    return false;
}

std::vector<std::string> ResponseLogBudget::take(std::string line, Clock::time_point now) {
    std::vector<std::string> lines;
    if (const int64_t heldBack = m_budget.close(now); heldBack > 0)
        lines.push_back(std::to_string(heldBack) + " more responses in the last " + std::to_string(kWindow.count()) +
                        " s, not logged one by one");
    // An empty line only closes the window and spends nothing, so a caller can use it to flush a
    // pending summary.
    if (!line.empty() && m_budget.spend(now)) lines.push_back(std::move(line));
    return lines;
}

QueryLogBudget::Summary QueryLogBudget::summary(int32_t terminalId, int64_t heldBack) {
    return {terminalId, "terminal " + std::to_string(terminalId) + ": " + std::to_string(heldBack) +
                            " more queries in " + std::to_string(kWindow.count()) + " s"};
}

QueryLogBudget::Take QueryLogBudget::take(int32_t terminalId, Clock::time_point now) {
    Take taken;
    // try_emplace creates a budget the first time a terminal asks and reuses it after that.
    WindowBudget& budget = m_terminals.try_emplace(terminalId, kLinesPerWindow, kWindow).first->second;
    if (const int64_t heldBack = budget.close(now); heldBack > 0) taken.summary = summary(terminalId, heldBack);
    taken.logLine = budget.spend(now);
    return taken;
}

std::vector<QueryLogBudget::Summary> QueryLogBudget::closeEnded(Clock::time_point now) {
    std::vector<Summary> summaries;
    for (auto it = m_terminals.begin(); it != m_terminals.end();) {
        if (const int64_t heldBack = it->second.close(now); heldBack > 0)
            summaries.push_back(summary(it->first, heldBack));
        // A terminal whose window has ended needs no entry until it asks again.
        it = it->second.idle() ? m_terminals.erase(it) : std::next(it);
    }
    return summaries;
}

}  // namespace terminal
