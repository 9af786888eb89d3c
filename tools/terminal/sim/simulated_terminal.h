#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "termlib/wire/message.h"

namespace sim {

// What a terminal does with the server's messages: it keeps its three records, sends them when
// asked, and applies records it is sent, acknowledging each with a response code (QX_RESP_*; a
// refusal's status is the refused record's kind, 1, 2 or 3).
class SimulatedTerminal final {
public:
    struct Reaction {
        std::vector<termlib::wire::Message> replies;
        std::vector<std::string> events;  // one line each, UTF-8, for a person
    };

    // Starts with records that look like a fresh terminal's; the name goes into stupdconfig.tcname.
    explicit SimulatedTerminal(const std::string& name);

    // Takes the id the server gave, and the Terminal IP that goes with it (AddressOf).
    void setTerminalId(int32_t id);
    // The Terminal IP a simulated terminal reports: its own for each id.
    [[nodiscard]] static std::string AddressOf(int32_t id);
    [[nodiscard]] Reaction onMessage(const termlib::wire::Message& message);
    // The packed record as the terminal holds it now.
    [[nodiscard]] const std::string& record(termlib::wire::RecordKind kind) const;

private:
    // Keeps a record whose texts all end in their NUL and acknowledges it; refuses any other.
    [[nodiscard]] Reaction apply(const termlib::wire::Record& received);

    std::array<std::string, 3> m_records;
    int32_t m_id = 0;
};

// The record's fields as "name=value" pairs for an event line.
[[nodiscard]] std::string DescribeRecord(termlib::wire::RecordKind kind, const std::string& bytes);

}  // namespace sim
