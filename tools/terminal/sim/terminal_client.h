#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "termlib/wire/frame_parser.h"
#include "termlib/wire/message.h"

namespace sim {

// A connection failure, a server that closed, a bad frame, or no answer in time.
class ClientError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One terminal's connection, driven from the calling thread: every wait has a deadline.
class TerminalClient final {
public:
    using Millis = std::chrono::milliseconds;

    TerminalClient();
    TerminalClient(const TerminalClient&) = delete;
    TerminalClient& operator=(const TerminalClient&) = delete;

    // TCP only, no hello: for peers that misbehave on purpose. Throws ClientError.
    void connect(const std::string& host, uint16_t port, Millis timeout);
    // Connects and says hello; returns the terminal id of the welcome. Throws ClientError, naming
    // the reason when the server refuses (all places taken, for one).
    int32_t open(const std::string& host, uint16_t port, const std::string& name, Millis timeout);

    void send(const termlib::wire::Message& message);
    void sendBytes(std::string_view bytes);
    // The next message, or nullopt when none came in time. Throws ClientError when the server has
    // closed the connection or sent a bad frame.
    [[nodiscard]] std::optional<termlib::wire::Message> receive(Millis timeout);
    // Sends the code and waits for an answer; messages of other kinds that arrive meanwhile wait
    // for the next receive(). nullopt: no answer in time.
    [[nodiscard]] std::optional<termlib::wire::Answer> query(const std::string& code, Millis timeout);
    // Reads and drops messages until the server closes; true when it did in time. The close
    // notice, if one came, is left in *notice.
    [[nodiscard]] bool waitClosed(Millis timeout, std::optional<termlib::wire::CloseReason>* notice = nullptr);
    // Closes the socket at once, mid-frame or not.
    void close();

    [[nodiscard]] int32_t terminalId() const { return m_terminalId; }
    [[nodiscard]] uint32_t idleTimeoutMs() const { return m_idleTimeoutMs; }
    // The local port of the connection, as the server sees the peer; 0 when not connected.
    [[nodiscard]] uint16_t localPort() const;

private:
    enum class ReadStatus { Data, Timeout, Closed };
    ReadStatus readSome(std::chrono::steady_clock::time_point deadline);

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    termlib::wire::FrameParser m_parser;
    std::string m_pending;  // received bytes not yet parsed
    std::deque<termlib::wire::Message> m_backlog;
    std::array<char, 4096> m_buffer{};
    int32_t m_terminalId = 0;
    uint32_t m_idleTimeoutMs = 0;
};

[[nodiscard]] std::string_view CloseReasonText(termlib::wire::CloseReason reason);

}  // namespace sim
