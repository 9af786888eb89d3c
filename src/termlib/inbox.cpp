#include "termlib/inbox.h"

#include <algorithm>

namespace termlib {
namespace {

std::size_t indexOf(wire::RecordKind kind) { return static_cast<std::size_t>(kind) - 1; }

}  // namespace

Inbox::Inbox(std::size_t usableSlots) : m_reserved(std::min(usableSlots, kSlots), false) {}

bool Inbox::admit(std::size_t queue, int32_t terminalId, std::size_t queued) {
    if (queued >= kQueueLimit) return false;
    std::size_t& waiting = m_waiting[queue][terminalId];
    if (waiting >= kWaitingPerTerminal) return false;
    ++waiting;
    return true;
}

void Inbox::taken(std::size_t queue, int32_t terminalId) {
    const auto it = m_waiting[queue].find(terminalId);
    if (it != m_waiting[queue].end() && --it->second == 0) m_waiting[queue].erase(it);
}

bool Inbox::pushQuery(QueryItem item) {
    std::lock_guard lock(m_mutex);
    if (!admit(0, item.terminalId, m_queries.size())) return false;
    m_queries.push_back(std::move(item));
    return true;
}

bool Inbox::pushRecord(wire::RecordKind kind, RecordItem item) {
    std::lock_guard lock(m_mutex);
    auto& queue = m_records.at(indexOf(kind));
    if (!admit(1 + indexOf(kind), item.terminalId, queue.size())) return false;
    queue.push_back(std::move(item));
    return true;
}

bool Inbox::pushResponse(int32_t terminalId, int32_t code) {
    std::lock_guard lock(m_mutex);
    if (m_responses.size() >= kQueueLimit) return false;
    m_responses.push_back({terminalId, code});
    return true;
}

bool Inbox::pushResponsePair(int32_t terminalId, int32_t code, int32_t status) {
    std::lock_guard lock(m_mutex);
    if (m_responses.size() + 1 >= kQueueLimit) return false;
    m_responses.push_back({terminalId, code});
    m_responses.push_back({terminalId, status});
    return true;
}

std::optional<QueryItem> Inbox::takeQuery() {
    std::lock_guard lock(m_mutex);
    if (m_queries.empty()) return std::nullopt;
    QueryItem item = std::move(m_queries.front());
    m_queries.pop_front();
    taken(0, item.terminalId);
    return item;
}

std::optional<RecordItem> Inbox::takeRecord(wire::RecordKind kind) {
    std::lock_guard lock(m_mutex);
    auto& queue = m_records.at(indexOf(kind));
    if (queue.empty()) return std::nullopt;
    RecordItem item = std::move(queue.front());
    queue.pop_front();
    taken(1 + indexOf(kind), item.terminalId);
    return item;
}

std::optional<ResponseItem> Inbox::takeResponse() {
    std::lock_guard lock(m_mutex);
    if (m_responses.empty()) return std::nullopt;
    const ResponseItem item = m_responses.front();
    m_responses.pop_front();
    return item;
}

std::optional<std::size_t> Inbox::reserveSlot() {
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_reserved.begin(), m_reserved.end(), false);
    if (it == m_reserved.end()) return std::nullopt;
    *it = true;
    return static_cast<std::size_t>(it - m_reserved.begin());
}

void Inbox::publish(std::size_t slot, int32_t id, uint32_t address, std::string name) {
    std::lock_guard lock(m_mutex);
    if (m_slots.at(slot).id == 0) ++m_listed;
    m_slots.at(slot) = {id, address, std::move(name)};
}

void Inbox::unlist(std::size_t slot) {
    std::lock_guard lock(m_mutex);
    if (m_slots.at(slot).id != 0) --m_listed;
    m_slots.at(slot) = {};
}

void Inbox::release(std::size_t slot) {
    std::lock_guard lock(m_mutex);
    if (m_slots.at(slot).id != 0) --m_listed;
    m_slots.at(slot) = {};
    m_reserved.at(slot) = false;
}

std::array<TerminalEntry, Inbox::kSlots> Inbox::terminals(int32_t& count) const {
    std::lock_guard lock(m_mutex);
    count = m_listed;
    return m_slots;
}

std::optional<std::string> Inbox::nameOf(int32_t id) const {
    if (id == 0) return std::nullopt;
    std::lock_guard lock(m_mutex);
    for (const auto& slot : m_slots)
        if (slot.id == id) return slot.name;
    return std::nullopt;
}

}  // namespace termlib
