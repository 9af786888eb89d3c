#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "termlib/wire/message.h"

namespace termlib {

struct QueryItem {
    int32_t terminalId = 0;
    std::string code;
};

struct RecordItem {
    int32_t terminalId = 0;
    std::string bytes;  // the packed record, terminal id first
};

struct ResponseItem {
    int32_t terminalId = 0;
    int32_t code = 0;
};

struct TerminalEntry {
    int32_t id = 0;          // 0: free slot
    uint32_t address = 0;    // IPv4, network byte order
    std::string name;        // as the terminal gave it in its hello
};

// What the network thread hands to the polling callers: the queues and the connected-terminals
// slots, all behind the one mutex. Every call returns at once.
class Inbox final {
public:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kQueueLimit = 65536;  // per queue; a caller that never polls cannot exhaust memory
    // Per terminal and queue: a terminal that floods cannot push the others' queries or records back.
    static constexpr std::size_t kWaitingPerTerminal = 16;

    explicit Inbox(std::size_t usableSlots);
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // False when the item was dropped: the queue is full, or kWaitingPerTerminal of that terminal's wait.
    [[nodiscard]] bool pushQuery(QueryItem item);
    [[nodiscard]] bool pushRecord(wire::RecordKind kind, RecordItem item);
    [[nodiscard]] bool pushResponse(int32_t terminalId, int32_t code);
    // Both or neither, adjacent, so no other response can come between them.
    [[nodiscard]] bool pushResponsePair(int32_t terminalId, int32_t code, int32_t status);

    [[nodiscard]] std::optional<QueryItem> takeQuery();
    [[nodiscard]] std::optional<RecordItem> takeRecord(wire::RecordKind kind);
    [[nodiscard]] std::optional<ResponseItem> takeResponse();

    // A free slot among the usable ones, reserved (not yet listed); nullopt when all are taken.
    [[nodiscard]] std::optional<std::size_t> reserveSlot();
    void publish(std::size_t slot, int32_t id, uint32_t address, std::string name = {});
    // Takes the terminal off the list; the slot stays reserved until release().
    void unlist(std::size_t slot);
    void release(std::size_t slot);
    [[nodiscard]] std::array<TerminalEntry, kSlots> terminals(int32_t& count) const;
    // The hello name of the listed terminal with that id; nullopt when none is listed.
    [[nodiscard]] std::optional<std::string> nameOf(int32_t id) const;

private:
    // Queue 0 holds queries, 1 to 3 the record kinds.
    [[nodiscard]] bool admit(std::size_t queue, int32_t terminalId, std::size_t queued);
    void taken(std::size_t queue, int32_t terminalId);

    mutable std::mutex m_mutex;
    std::array<std::unordered_map<int32_t, std::size_t>, 4> m_waiting;
    std::deque<QueryItem> m_queries;
    std::array<std::deque<RecordItem>, 3> m_records;
    std::deque<ResponseItem> m_responses;
    std::array<TerminalEntry, kSlots> m_slots{};
    std::vector<bool> m_reserved;
    int32_t m_listed = 0;
};

}  // namespace termlib
