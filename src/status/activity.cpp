/*
 * Records what the core reports into in-memory state for the console: a bounded log tail,
 * counters, per-minute query buckets and a list of terminals with their configuration exchanges.
 * terminalsRefreshed rebuilds the list from the core's rows, while queryAnswered and the received
 * and response calls update entries in place, and the console's requested and sent calls mark
 * exchanges as waiting. Readers get copies in which waits past the time-out read as timed out.
 */
#include "status/activity.h"

#include <algorithm>

#include "status/not_found_store.h"

namespace status {
namespace {

// The enum's underlying value indexes the per-kind exchange arrays.
size_t IndexOf(RecordKind kind) {
    return size_t(kind);
}

// Whole minutes since the epoch, truncated, so two calls 30 s apart within the same minute share a
// bucket.
int64_t MinuteOf(TimePoint when) {
    return std::chrono::duration_cast<std::chrono::minutes>(when.time_since_epoch()).count();
}

}  // namespace

const char* ExchangeStateName(ExchangeState state) {
    switch (state) {
        case ExchangeState::Idle:
            return "idle";
        case ExchangeState::Waiting:
            return "waiting";
        case ExchangeState::Done:
            return "done";
        case ExchangeState::Refused:
            return "refused";
        case ExchangeState::TimedOut:
            return "time-out";
    }
    return "unknown";
}

void Activity::logAppended(const std::string& line) {
    ++m_logCount;
    // The deque keeps only the newest kLogLines lines, dropping the oldest, while m_logCount goes
    // on counting every line.
    m_log.push_back(line);
    while (m_log.size() > kLogLines) m_log.pop_front();
}

// The core's rows read "address:id"; a terminal keeps its "connected since" while it stays listed.
void Activity::terminalsRefreshed(const std::vector<std::string>& rows, int /*selectedRow*/) {
    const TimePoint now = m_clock();
    std::vector<TerminalSeen> listed;
    listed.reserve(rows.size());
    for (const std::string& row : rows) {
        // The last colon splits address from id, so an address with colons of its own keeps them.
        const auto colon = row.rfind(':');
        // Rows with no colon, or whose id std::stoi cannot read, are skipped; stoi reads leading
        // digits, so "12x" gives 12.
        if (colon == std::string::npos) continue;
        int32_t id = 0;
        try {
            id = std::stoi(row.substr(colon + 1));
        } catch (const std::exception&) {
            continue;
        }
        if (TerminalSeen* known = find(id)) {
            // A terminal still listed is moved over whole, keeping connectedSince, its counters
            // and its exchanges.
            listed.push_back(std::move(*known));
        } else {
            TerminalSeen fresh;
            fresh.id = id;
            fresh.connectedSince = now;
            listed.push_back(std::move(fresh));
        }
        // The address is taken from the row on every refresh, for known and new terminals alike.
        listed.back().address = row.substr(0, colon);
    }
    // Terminals absent from rows drop out here, with their history.
    m_terminals = std::move(listed);
}

void Activity::loadStarted(terminal::LoadTrigger) {}

void Activity::priceTableChanged() {
    ++m_priceGeneration;
}

void Activity::loadFinished(const terminal::LoadReport& report) {
    m_lastLoad = report;
    // Only a successful load moves lastSuccess; lastLoad records either outcome.
    if (report.ok) {
        ++m_reloadsOk;
        m_lastSuccess = report.finishedAt;
    } else {
        ++m_reloadsFailed;
    }
}

void Activity::queryAnswered(int32_t terminalId, std::string_view code, bool found) {
    const TimePoint now = m_clock();
    (found ? m_found : m_notFound) += 1;
    const int64_t minute = MinuteOf(now);
    // A new bucket opens when the minute differs from the newest one; then buckets at or before
    // minute - kChartMinutes go, so at minute 1000 those up to 940 are dropped and 941 to 1000
    // remain.
    if (m_minutes.empty() || m_minutes.back().minute != minute) m_minutes.push_back({minute, 0, 0});
    (found ? m_minutes.back().found : m_minutes.back().notFound) += 1;
    while (!m_minutes.empty() && m_minutes.front().minute <= minute - kChartMinutes) m_minutes.pop_front();
    // A terminal may ask before the list's next refresh shows it: it is known from here on.
    TerminalSeen* seen = find(terminalId);
    if (seen == nullptr) {
        m_terminals.push_back({});
        seen = &m_terminals.back();
        seen->id = terminalId;
        seen->connectedSince = now;
    }
    seen->lastQuery = now;
    seen->lastCode = code;
    ++seen->queries;
    // Only misses reach the store, and only when one was set.
    if (!found && m_store != nullptr) m_store->add(std::string(code), terminalId, now);
}

void Activity::networkConfigReceived(int32_t tcid, const terminal::NetworkFields& fields) {
    // A record for a terminal not in the list is dropped.
    if (TerminalSeen* seen = find(tcid)) {
        seen->network = fields;
        seen->requests[IndexOf(RecordKind::Network)] = {ExchangeState::Done, m_clock(), 0};
    }
}

void Activity::updateConfigReceived(int32_t tcid, const terminal::UpdateFields& fields) {
    if (TerminalSeen* seen = find(tcid)) {
        seen->update = fields;
        seen->requests[IndexOf(RecordKind::Update)] = {ExchangeState::Done, m_clock(), 0};
    }
}

void Activity::parametersReceived(int32_t tcid, const terminal::ParamFields& fields) {
    if (TerminalSeen* seen = find(tcid)) {
        seen->parameters = fields;
        seen->requests[IndexOf(RecordKind::Parameters)] = {ExchangeState::Done, m_clock(), 0};
    }
}

void Activity::responseReceived(int32_t tcid, int32_t code, int32_t status) {
    TerminalSeen* seen = find(tcid);
    if (seen == nullptr) return;
    const TimePoint now = m_clock();
    switch (code) {
        case QX_RESP_CONFIG_APPLIED:
            seen->sends[IndexOf(RecordKind::Network)] = {ExchangeState::Done, now, 0};
            break;
        case QX_RESP_UPDCONFIG_APPLIED:
            seen->sends[IndexOf(RecordKind::Update)] = {ExchangeState::Done, now, 0};
            break;
        case QX_RESP_PARAM_APPLIED:
            seen->sends[IndexOf(RecordKind::Parameters)] = {ExchangeState::Done, now, 0};
            break;
        case QX_RESP_STATUS: {
            // The status names the refused record's kind: 1 parameters, 2 update, 3 network.
            const RecordKind kind = status == 1   ? RecordKind::Parameters
                                    : status == 2 ? RecordKind::Update
                                                  : RecordKind::Network;
            // Other status values leave the sends unchanged, so the Network fallback of the choice
            // above is never stored.
            if (status >= 1 && status <= 3) seen->sends[IndexOf(kind)] = {ExchangeState::Refused, now, status};
            break;
        }
        default:
            break;
    }
}

void Activity::requested(int32_t tcid, RecordKind kind) {
    // Only listed terminals are marked; the state stays Waiting until an answer arrives, however
    // late.
    if (TerminalSeen* seen = find(tcid)) seen->requests[IndexOf(kind)] = {ExchangeState::Waiting, m_clock(), 0};
}

void Activity::sent(int32_t tcid, RecordKind kind) {
    if (TerminalSeen* seen = find(tcid)) seen->sends[IndexOf(kind)] = {ExchangeState::Waiting, m_clock(), 0};
}

Exchange Activity::settled(Exchange exchange) const {
    // Applied to copies only: the stored state stays Waiting, so an answer after the time-out
    // still turns it Done.
    if (exchange.state == ExchangeState::Waiting && m_clock() - exchange.at >= kExchangeTimeout)
        exchange.state = ExchangeState::TimedOut;
    return exchange;
}

std::vector<TerminalSeen> Activity::terminals() const {
    std::vector<TerminalSeen> out = m_terminals;
    for (TerminalSeen& seen : out) {
        for (Exchange& e : seen.requests) e = settled(e);
        for (Exchange& e : seen.sends) e = settled(e);
    }
    return out;
}

const TerminalSeen* Activity::terminal(int32_t id) const {
    const auto it =
        std::find_if(m_terminals.begin(), m_terminals.end(), [&](const TerminalSeen& t) { return t.id == id; });
    return it == m_terminals.end() ? nullptr : &*it;
}

// The mutable counterpart of terminal(), used by the update calls.
TerminalSeen* Activity::find(int32_t id) {
    const auto it =
        std::find_if(m_terminals.begin(), m_terminals.end(), [&](const TerminalSeen& t) { return t.id == id; });
    return it == m_terminals.end() ? nullptr : &*it;
}

std::vector<MinuteCounts> Activity::perMinute() const {
    const int64_t last = MinuteOf(m_clock());
    std::vector<MinuteCounts> out;
    out.reserve(kChartMinutes);
    auto it = m_minutes.begin();
    // Yields exactly kChartMinutes entries ending at the current minute, advancing once through
    // m_minutes in the order queryAnswered appended them and filling zeros where no bucket
    // matches.
    for (int64_t minute = last - kChartMinutes + 1; minute <= last; ++minute) {
        while (it != m_minutes.end() && it->minute < minute) ++it;
        if (it != m_minutes.end() && it->minute == minute)
            out.push_back(*it);
        else
            out.push_back({minute, 0, 0});
    }
    return out;
}

}  // namespace status
