/*
 * Keeps one count per kind in m_more. bite() logs a kind's first line and counts its later bites;
 * flush() writes each nonzero count and then forgets all kinds.
 */
#include "status/limit_log.h"

namespace status {

void LimitLog::bite(const std::string& kind, const std::string& line) {
    const auto [it, first] = m_more.try_emplace(kind, 0);
    if (first)
        m_log(line);
    else
        ++it->second;
}

void LimitLog::flush(const std::string& period) {
    for (const auto& [kind, more] : m_more)
        if (more > 0) m_log("Web console: " + kind + ": " + std::to_string(more) + " more in the last " + period);
    m_more.clear();
}

}  // namespace status
