/*
 * Holds what the network thread receives until the C interface takes it, all under one mutex.
 * Queries and each record kind wait in per-terminal deques, and a turns deque lists each terminal
 * with something waiting once, so takeInTurn serves the terminals round-robin. Responses share one
 * FIFO, with only a count kept per terminal. Every push checks a global and a per-terminal cap,
 * and every take or forget keeps those counts and turns in step and drops Waiting entries left
 * empty. A separate slot table, first reserved and then published, backs the connected-terminals
 * list.
 */
#include "termlib/inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace termlib {
namespace {

// RecordKind values start at 1; the callers index with .at(), so a kind outside the three throws
// std::out_of_range.
std::size_t indexOf(wire::RecordKind kind) {
    return static_cast<std::size_t>(kind) - 1;
}

}  // namespace

bool Inbox::Waiting::empty() const {
    return queries.empty() && responses == 0 &&
           std::all_of(records.begin(), records.end(), [](const auto& queue) { return queue.empty(); });
}

// Only the first min(usableSlots, kSlots) slots can ever be reserved; if eventfd fails,
// m_queryReady stays -1 and signalling is skipped.
Inbox::Inbox(std::size_t usableSlots)
    : m_queryReady(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_reserved(std::min(usableSlots, kSlots), false) {}

Inbox::~Inbox() {
    if (m_queryReady >= 0) close(m_queryReady);
}

// Level-triggered on purpose: a caller that takes only part of what waits is woken again at once,
// and one that takes the last query leaves the descriptor quiet. Called with the mutex held.
void Inbox::signalQueries(bool waiting) {
    if (m_queryReady < 0) return;
    // A write of 1 makes the eventfd readable and a read resets its counter to 0; pushQuery writes
    // only when m_queryCount goes from 0 to 1, so the counter never exceeds 1.
    uint64_t value = 1;
    if (waiting) {
        (void)!write(m_queryReady, &value, sizeof value);
    } else {
        (void)!read(m_queryReady, &value, sizeof value);
    }
}

// Erases the entry once nothing waits, so m_waiting does not keep every id it has ever seen.
void Inbox::dropIfIdle(int32_t terminalId) {
    const auto it = m_waiting.find(terminalId);
    if (it != m_waiting.end() && it->second.empty()) m_waiting.erase(it);
}

bool Inbox::pushQuery(QueryItem item) {
    std::lock_guard lock(m_mutex);
    if (m_queryCount >= kQueueLimit) return false;
    auto& queries = m_waiting[item.terminalId].queries;
    if (queries.size() >= kWaitingPerTerminal) return false;
    // The terminal joins the turns only when its queue was empty, which keeps it in m_queryTurns
    // at most once.
    if (queries.empty()) m_queryTurns.push_back(item.terminalId);
    queries.push_back(std::move(item.code));
    if (m_queryCount++ == 0) signalQueries(true);
    return true;
}

bool Inbox::pushRecord(wire::RecordKind kind, RecordItem item) {
    std::lock_guard lock(m_mutex);
    const std::size_t index = indexOf(kind);
    if (m_recordCounts.at(index) >= kQueueLimit) return false;
    auto& records = m_waiting[item.terminalId].records.at(index);
    if (records.size() >= kWaitingPerTerminal) return false;
    if (records.empty()) m_recordTurns[index].push_back(item.terminalId);
    records.push_back(std::move(item.bytes));
    ++m_recordCounts[index];
    return true;
}

bool Inbox::pushResponse(int32_t terminalId, int32_t code) {
    std::lock_guard lock(m_mutex);
    if (m_responses.size() >= kQueueLimit) return false;
    auto& waiting = m_waiting[terminalId];
    if (waiting.responses >= kWaitingPerTerminal) return false;
    ++waiting.responses;
    m_responses.push_back({terminalId, code});
    return true;
}

bool Inbox::pushResponsePair(int32_t terminalId, int32_t code, int32_t status) {
    std::lock_guard lock(m_mutex);
    // Needs room for two: at size kQueueLimit - 1 the pair is refused whole rather than split.
    if (m_responses.size() + 1 >= kQueueLimit) return false;
    auto& waiting = m_waiting[terminalId];
    if (waiting.responses + 2 > kWaitingPerTerminal) return false;
    waiting.responses += 2;
    m_responses.push_back({terminalId, code});
    m_responses.push_back({terminalId, status});
    return true;
}

template <class Select>
std::optional<std::pair<int32_t, std::string>> Inbox::takeInTurn(std::deque<int32_t>& turns, std::size_t& total,
                                                                 Select select) {
    if (turns.empty()) return std::nullopt;
    const int32_t terminalId = turns.front();
    turns.pop_front();
    // A terminal in turns always has a non-empty queue here. Example: A with 3 queries and B with
    // 1, turns A,B: the takes give A, B, A, A.
    auto& queue = select(m_waiting[terminalId]);
    std::string item = std::move(queue.front());
    queue.pop_front();
    --total;
    if (!queue.empty()) turns.push_back(terminalId);
    dropIfIdle(terminalId);
    return std::pair{terminalId, std::move(item)};
}

std::optional<QueryItem> Inbox::takeQuery() {
    std::lock_guard lock(m_mutex);
    auto taken = takeInTurn(
        m_queryTurns, m_queryCount, [](Waiting & w) -> auto& { return w.queries; });
    if (!taken) return std::nullopt;
    if (m_queryCount == 0) signalQueries(false);
    return QueryItem{taken->first, std::move(taken->second)};
}

std::optional<RecordItem> Inbox::takeRecord(wire::RecordKind kind) {
    std::lock_guard lock(m_mutex);
    const std::size_t index = indexOf(kind);
    auto taken = takeInTurn(
        m_recordTurns.at(index), m_recordCounts[index], [index](Waiting & w) -> auto& { return w.records[index]; });
    if (!taken) return std::nullopt;
    return RecordItem{taken->first, std::move(taken->second)};
}

std::optional<ResponseItem> Inbox::takeResponse() {
    std::lock_guard lock(m_mutex);
    if (m_responses.empty()) return std::nullopt;
    const ResponseItem item = m_responses.front();
    m_responses.pop_front();
    if (const auto it = m_waiting.find(item.terminalId); it != m_waiting.end()) {
        if (it->second.responses > 0) --it->second.responses;
        dropIfIdle(item.terminalId);
    }
    return item;
}

void Inbox::forget(int32_t terminalId) {
    std::lock_guard lock(m_mutex);
    const auto it = m_waiting.find(terminalId);
    if (it == m_waiting.end()) return;
    Waiting& waiting = it->second;
    // Takes the terminal's items off the totals at once and out of every turn line, so takeInTurn
    // never meets its emptied queue.
    if (!waiting.queries.empty()) {
        m_queryCount -= waiting.queries.size();
        std::erase(m_queryTurns, terminalId);
        if (m_queryCount == 0) signalQueries(false);
    }
    for (std::size_t index = 0; index < kRecordKinds; ++index) {
        if (waiting.records[index].empty()) continue;
        m_recordCounts[index] -= waiting.records[index].size();
        std::erase(m_recordTurns[index], terminalId);
    }
    // Responses are not kept per terminal, so they are filtered out of the shared line.
    if (waiting.responses > 0)
        std::erase_if(m_responses, [terminalId](const ResponseItem& r) { return r.terminalId == terminalId; });
    m_waiting.erase(it);
}

std::optional<std::size_t> Inbox::reserveSlot() {
    std::lock_guard lock(m_mutex);
    // First free index wins, so freed slots are reused lowest first.
    const auto it = std::find(m_reserved.begin(), m_reserved.end(), false);
    if (it == m_reserved.end()) return std::nullopt;
    *it = true;
    return static_cast<std::size_t>(it - m_reserved.begin());
}

void Inbox::publish(std::size_t slot, int32_t id, uint32_t address, std::string name) {
    std::lock_guard lock(m_mutex);
    // Counts the slot as listed only when it goes from free (id 0) to used, so publishing it again
    // does not count twice.
    if (m_slots.at(slot).id == 0) ++m_listed;
    m_slots.at(slot) = {id, address, std::move(name)};
}

void Inbox::unlist(std::size_t slot) {
    std::lock_guard lock(m_mutex);
    if (m_slots.at(slot).id != 0) --m_listed;
    m_slots.at(slot) = {};
}

// Unlists and also frees the reservation, so reserveSlot can hand the slot out again.
void Inbox::release(std::size_t slot) {
    std::lock_guard lock(m_mutex);
    if (m_slots.at(slot).id != 0) --m_listed;
    m_slots.at(slot) = {};
    m_reserved.at(slot) = false;
}

std::array<TerminalEntry, Inbox::kSlots> Inbox::terminals(int32_t& count) const {
    std::lock_guard lock(m_mutex);
    // The count and the slots are copied under one lock, so they agree.
    count = m_listed;
    return m_slots;
}

std::optional<std::string> Inbox::nameOf(int32_t id) const {
    // Free slots have id 0, so 0 must not match one.
    if (id == 0) return std::nullopt;
    std::lock_guard lock(m_mutex);
    for (const auto& slot : m_slots)
        if (slot.id == id) return slot.name;
    return std::nullopt;
}

}  // namespace termlib
