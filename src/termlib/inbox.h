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
    int32_t id = 0;        // 0: free slot
    uint32_t address = 0;  // IPv4, network byte order
    std::string name;      // as the terminal gave it in its hello
};

// What the network thread hands to the polling callers: the queues and the connected-terminals
// slots, all behind the one mutex. Every call returns at once.
//
// Queries and records wait per terminal and are handed out in turns, one terminal after the other,
// so a terminal that sends much delays only itself. Responses keep one line, since a 390 and its
// status must come out adjacent. Every kind has a cap per terminal, and a terminal's waiting items go
// when its connection ends.
class Inbox final {
public:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kQueueLimit =
        65536;  // per kind, all terminals; a caller that never polls cannot exhaust memory
    // Per terminal and kind (queries, each record kind, responses).
    static constexpr std::size_t kWaitingPerTerminal = 16;

    explicit Inbox(std::size_t usableSlots);
    ~Inbox();
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // False when the item was dropped: the kind's line is full, or kWaitingPerTerminal of that terminal's wait.
    [[nodiscard]] bool pushQuery(QueryItem item);
    [[nodiscard]] bool pushRecord(wire::RecordKind kind, RecordItem item);
    [[nodiscard]] bool pushResponse(int32_t terminalId, int32_t code);
    // Both or neither, adjacent, so no other response can come between them.
    [[nodiscard]] bool pushResponsePair(int32_t terminalId, int32_t code, int32_t status);

    [[nodiscard]] std::optional<QueryItem> takeQuery();
    [[nodiscard]] std::optional<RecordItem> takeRecord(wire::RecordKind kind);
    [[nodiscard]] std::optional<ResponseItem> takeResponse();

    // Drops everything the terminal has waiting: an answer to a gone terminal would reach nobody.
    void forget(int32_t terminalId);

    // A descriptor that is readable exactly while a query waits (an eventfd); -1 if none could be made.
    [[nodiscard]] int queryReadyDescriptor() const { return m_queryReady; }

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
    static constexpr std::size_t kRecordKinds = 3;

    // One terminal's waiting items.
    struct Waiting {
        std::deque<std::string> queries;
        std::array<std::deque<std::string>, kRecordKinds> records;
        std::size_t responses = 0;
        [[nodiscard]] bool empty() const;
    };

    // Takes the next item in turn from the terminals listed in turns; the terminal goes to the back
    // while it has more.
    template <class Select>
    [[nodiscard]] std::optional<std::pair<int32_t, std::string>> takeInTurn(std::deque<int32_t>& turns,
                                                                            std::size_t& total, Select select);
    void dropIfIdle(int32_t terminalId);
    void signalQueries(bool waiting);

    mutable std::mutex m_mutex;
    std::unordered_map<int32_t, Waiting> m_waiting;
    std::deque<int32_t> m_queryTurns;
    std::array<std::deque<int32_t>, kRecordKinds> m_recordTurns;
    std::size_t m_queryCount = 0;
    std::array<std::size_t, kRecordKinds> m_recordCounts{};
    std::deque<ResponseItem> m_responses;
    int m_queryReady = -1;
    std::array<TerminalEntry, kSlots> m_slots{};
    std::vector<bool> m_reserved;
    int32_t m_listed = 0;
};

}  // namespace termlib
