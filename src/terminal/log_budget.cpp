#include "terminal/log_budget.h"

#include <iterator>
#include <utility>

namespace terminal {

int64_t WindowBudget::close(LogClock::time_point now) {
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
    if (!line.empty() && m_budget.spend(now)) lines.push_back(std::move(line));
    return lines;
}

std::string QueryLogBudget::summary(int32_t terminalId, int64_t heldBack) {
    return "terminal " + std::to_string(terminalId) + ": " + std::to_string(heldBack) + " more queries in " +
           std::to_string(kWindow.count()) + " s";
}

std::vector<std::string> QueryLogBudget::take(int32_t terminalId, std::string line, Clock::time_point now) {
    std::vector<std::string> lines;
    WindowBudget& budget = m_terminals.try_emplace(terminalId, kLinesPerWindow, kWindow).first->second;
    if (const int64_t heldBack = budget.close(now); heldBack > 0) lines.push_back(summary(terminalId, heldBack));
    if (budget.spend(now)) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> QueryLogBudget::closeEnded(Clock::time_point now) {
    std::vector<std::string> lines;
    for (auto it = m_terminals.begin(); it != m_terminals.end();) {
        if (const int64_t heldBack = it->second.close(now); heldBack > 0) lines.push_back(summary(it->first, heldBack));
        // A terminal whose window has ended needs no entry until it asks again.
        it = it->second.idle() ? m_terminals.erase(it) : std::next(it);
    }
    return lines;
}

}  // namespace terminal
