#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "termlib/wire/message.h"

namespace termlib::wire {

// Incremental frame decoder: fed bytes in any split, it reports a complete message, a need for more
// bytes, or a bad stream. After Bad it stays bad; the connection is to be closed.
class FrameParser final {
public:
    enum class Result { Complete, NeedMore, Bad };

    // Consumes bytes from the front of input up to the end of one frame at most.
    [[nodiscard]] Result consume(std::string_view& input);

    // Valid after Complete, until the next consume.
    [[nodiscard]] const Message& message() const { return m_message; }
    // Valid after Bad.
    [[nodiscard]] const std::string& error() const { return m_error; }
    // True while a frame has begun but is not complete: a peer that leaves now leaves mid-frame.
    [[nodiscard]] bool midFrame() const { return m_state != State::Header || m_have > 0; }

private:
    enum class State { Header, Payload, Failed };

    Result fail(std::string why);

    State m_state = State::Header;
    uint8_t m_header[kHeaderSize] = {};
    std::size_t m_have = 0;
    std::size_t m_length = 0;
    std::string m_payload;
    Message m_message;
    std::string m_error;
};

}  // namespace termlib::wire
