#pragma once

#include <functional>
#include <map>
#include <string>

namespace status {

// Log lines for limits that bite, summed up: the first bite of a kind in a period is written at once,
// the rest of that period are counted and written as one line when the period ends (flush()), so that
// a flood of refusals costs a line a minute, not a line a refusal.
class LimitLog final {
public:
    explicit LimitLog(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}

    // kind names the limit ("connections per address"); line is the whole first line.
    void bite(const std::string& kind, const std::string& line);
    // Ends the period: one line per kind that bit again after its first line.
    void flush(const std::string& period);

private:
    std::function<void(const std::string&)> m_log;
    std::map<std::string, long> m_more;  // kinds that bit this period, and how often after the first
};

}  // namespace status
