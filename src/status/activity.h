#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/config_exchange.h"
#include "terminal/service_view.h"

namespace status {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

class NotFoundStore;

using terminal::kRecordKinds;
using terminal::RecordKind;
using terminal::RecordKindName;

// Where a request for a record, or a sent record, stands.
enum class ExchangeState { Idle, Waiting, Done, Refused, TimedOut };
[[nodiscard]] const char* ExchangeStateName(ExchangeState state);

struct Exchange {
    ExchangeState state = ExchangeState::Idle;
    TimePoint at{};      // when it was asked for, then when it ended
    int32_t status = 0;  // the terminal's status of a refusal
};

struct TerminalSeen {
    int32_t id = 0;
    std::string address;
    TimePoint connectedSince{};  // when the terminal list first showed it
    std::optional<TimePoint> lastQuery;
    std::string lastCode;  // code page 1252
    int64_t queries = 0;
    // Configuration: the last record of each kind received, with the requests' and sends' states.
    std::optional<terminal::NetworkFields> network;
    std::optional<terminal::UpdateFields> update;
    std::optional<terminal::ParamFields> parameters;
    std::array<Exchange, 3> requests{};
    std::array<Exchange, 3> sends{};
};

struct MinuteCounts {
    int64_t minute = 0;  // minutes since the epoch
    int64_t found = 0;
    int64_t notFound = 0;
};

// What the console shows, gathered from the core's calls to its views: the log's tail, counters,
// queries per minute, the terminals and their configuration exchanges. Runs on the core's thread;
// every call is short, and a code not found only joins the store's batch.
class Activity final : public terminal::ServiceView {
public:
    static constexpr std::size_t kLogLines = 200;
    static constexpr int kChartMinutes = 60;
    static constexpr std::chrono::seconds kExchangeTimeout = terminal::kConfigAnswerTimeout;

    explicit Activity(std::function<TimePoint()> clock = Clock::now) : m_clock(std::move(clock)) {}

    void setNotFoundStore(NotFoundStore* store) { m_store = store; }

    void logAppended(const std::string& line) override;
    void terminalsRefreshed(const std::vector<std::string>& rows, int selectedRow) override;
    void loadStarted(terminal::LoadTrigger trigger) override;
    void loadFinished(const terminal::LoadReport& report) override;
    void priceTableChanged() override;
    void queryAnswered(int32_t terminalId, std::string_view code, bool found) override;
    void networkConfigReceived(int32_t tcid, const terminal::NetworkFields& fields) override;
    void updateConfigReceived(int32_t tcid, const terminal::UpdateFields& fields) override;
    void parametersReceived(int32_t tcid, const terminal::ParamFields& fields) override;
    void responseReceived(int32_t tcid, int32_t code, int32_t status) override;

    // The console asked terminal tcid for a record, or sent it one.
    void requested(int32_t tcid, RecordKind kind);
    void sent(int32_t tcid, RecordKind kind);

    [[nodiscard]] const std::deque<std::string>& log() const { return m_log; }  // code page 1252
    // Lines logged since the start: the last of log() is line number logCount().
    [[nodiscard]] int64_t logCount() const { return m_logCount; }
    [[nodiscard]] std::vector<TerminalSeen> terminals() const;  // in list order, waits past the time-out shown so
    [[nodiscard]] const TerminalSeen* terminal(int32_t id) const;
    // The last kChartMinutes minutes up to now, oldest first, a zero entry for a quiet minute.
    [[nodiscard]] std::vector<MinuteCounts> perMinute() const;
    [[nodiscard]] int64_t found() const { return m_found; }
    [[nodiscard]] int64_t notFound() const { return m_notFound; }
    [[nodiscard]] int64_t reloadsOk() const { return m_reloadsOk; }
    [[nodiscard]] int64_t reloadsFailed() const { return m_reloadsFailed; }
    [[nodiscard]] const std::optional<TimePoint>& lastSuccess() const { return m_lastSuccess; }
    [[nodiscard]] const std::optional<terminal::LoadReport>& lastLoad() const { return m_lastLoad; }
    [[nodiscard]] TimePoint now() const { return m_clock(); }
    // Counts the changes of the table in service: a page read under one count is stale under the next.
    [[nodiscard]] int64_t priceGeneration() const { return m_priceGeneration; }

private:
    [[nodiscard]] TerminalSeen* find(int32_t id);
    [[nodiscard]] Exchange settled(Exchange exchange) const;

    std::function<TimePoint()> m_clock;
    NotFoundStore* m_store = nullptr;
    std::deque<std::string> m_log;
    std::vector<TerminalSeen> m_terminals;
    std::deque<MinuteCounts> m_minutes;
    int64_t m_found = 0;
    int64_t m_notFound = 0;
    int64_t m_reloadsOk = 0;
    int64_t m_reloadsFailed = 0;
    std::optional<TimePoint> m_lastSuccess;
    std::optional<terminal::LoadReport> m_lastLoad;
    int64_t m_priceGeneration = 0;
    int64_t m_logCount = 0;
};

}  // namespace status
