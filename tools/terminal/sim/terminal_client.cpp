/*
 * Drives one TCP connection synchronously from the calling thread on its own asio io_context. Each
 * wait starts an async operation and runs the context until a deadline. On time-out it closes or
 * cancels the socket and runs the context again, so the handler finishes before the stack
 * variables it writes go away. Received bytes collect in m_pending and pass through the frame
 * parser in receive(). query() sets other messages aside in m_backlog, and receive() hands those
 * out first. connect() or open() must run before anything else, and the calls report failure by
 * throwing ClientError.
 */
#include "sim/terminal_client.h"

namespace sim {

using namespace termlib;
using Clock = std::chrono::steady_clock;

std::string_view CloseReasonText(wire::CloseReason reason) {
    switch (reason) {
        case wire::CloseReason::ServerFull:
            return "the server has no free terminal place";
        case wire::CloseReason::ProtocolError:
            return "the server rejected a frame";
        case wire::CloseReason::IdleTimeout:
            return "idle for too long";
        case wire::CloseReason::Shutdown:
            return "the server shut down";
    }
    // A value outside the named reasons falls through to this text.
    return "closed";
}

// m_io is declared before m_socket, so it already exists when the socket is bound to it.
TerminalClient::TerminalClient() : m_socket(m_io) {}

void TerminalClient::connect(const std::string& host, uint16_t port, Millis timeout) {
    std::error_code ec;
    asio::ip::tcp::resolver resolver(m_io);
    // Resolution is synchronous and not bounded by the timeout.
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) throw ClientError("cannot resolve " + host + ": " + ec.message());
    // would_block marks a handler that has not run yet; the handler overwrites it with success or
    // the real error.
    std::error_code result = asio::error::would_block;
    asio::async_connect(m_socket, endpoints, [&](const std::error_code& e, const auto&) { result = e; });
    // restart() is needed because a context that ran out of work stays stopped, and run_for would
    // then return at once.
    m_io.restart();
    m_io.run_for(timeout);
    if (result == asio::error::would_block) {
        // Closing completes the pending connect with an error, and run() lets its handler finish,
        // since that handler writes to result in this frame.
        m_socket.close(ec);
        m_io.restart();
        m_io.run();
        throw ClientError("cannot connect to " + host + ":" + std::to_string(port) + ": timed out");
    }
    if (result) throw ClientError("cannot connect to " + host + ":" + std::to_string(port) + ": " + result.message());
    // Small frames then go out at once instead of being held back by Nagle's algorithm; a failure
    // to set this is ignored.
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
}

int32_t TerminalClient::open(const std::string& host, uint16_t port, const std::string& name, Millis timeout) {
    // One deadline covers both connect and the welcome wait, so a slow connect leaves less time,
    // or none, for the welcome.
    const auto deadline = Clock::now() + timeout;
    connect(host, port, timeout);
    send(wire::Hello{wire::kProtocolVersion, name});
    while (true) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        // Clamped at zero, a spent deadline still lets receive() check bytes already buffered
        // before giving up.
        auto message = receive(std::max(left, Millis(0)));
        if (!message) throw ClientError("no welcome from " + host + ":" + std::to_string(port) + " in time");
        if (const auto* welcome = std::get_if<wire::Welcome>(&*message)) {
            m_terminalId = welcome->terminalId;
            m_idleTimeoutMs = welcome->idleTimeoutMs;
            return m_terminalId;
        }
        // Other messages that arrive before the welcome are dropped.
        if (const auto* notice = std::get_if<wire::Close>(&*message))
            throw ClientError("refused by " + host + ":" + std::to_string(port) + ": " +
                              std::string(CloseReasonText(notice->reason)));
    }
}

void TerminalClient::send(const wire::Message& message) {
    sendBytes(wire::Encode(message));
}

void TerminalClient::sendBytes(std::string_view bytes) {
    std::error_code ec;
    // asio::write blocks until every byte is written or an error occurs; no deadline applies here.
    asio::write(m_socket, asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec) throw ClientError("cannot send: " + ec.message());
}

TerminalClient::ReadStatus TerminalClient::readSome(Clock::time_point deadline) {
    std::error_code result = asio::error::would_block;
    std::size_t got = 0;
    m_socket.async_read_some(asio::buffer(m_buffer), [&](const std::error_code& e, std::size_t n) {
        result = e;
        got = n;
    });
    m_io.restart();
    m_io.run_until(deadline);
    if (result == asio::error::would_block) {
        std::error_code ignored;
        // Cancelling ends the pending read with operation_aborted, and running the context again
        // delivers it, so result and got are final before they are read.
        m_socket.cancel(ignored);
        m_io.restart();
        m_io.run();
    }
    // Bytes that came together with an error, such as data followed by end of stream, still count
    // as Data; the error shows up on the next read.
    if (!result || got > 0) {
        m_pending.append(m_buffer.data(), got);
        return ReadStatus::Data;
    }
    // operation_aborted only comes from the cancel above, meaning the deadline passed; any other
    // error, end of stream included, means the peer closed.
    return result == asio::error::operation_aborted ? ReadStatus::Timeout : ReadStatus::Closed;
}

std::optional<wire::Message> TerminalClient::receive(Millis timeout) {
    // Messages that query() set aside come back before anything new is read.
    if (!m_backlog.empty()) {
        auto message = std::move(m_backlog.front());
        m_backlog.pop_front();
        return message;
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        std::string_view input(m_pending);
        const auto result = m_parser.consume(input);
        // The parser advances the view past what it used, so erasing that prefix leaves only
        // unparsed bytes: with 10 bytes pending and 4 left in the view, the first 6 are erased.
        m_pending.erase(0, m_pending.size() - input.size());
        if (result == wire::FrameParser::Result::Complete) return m_parser.message();
        if (result == wire::FrameParser::Result::Bad)
            throw ClientError("bad frame from the server: " + m_parser.error());
        // Parsing comes before reading, so a frame already buffered is returned without waiting on
        // the socket.
        switch (readSome(deadline)) {
            case ReadStatus::Data:
                break;
            case ReadStatus::Timeout:
                return std::nullopt;
            case ReadStatus::Closed:
                throw ClientError("the server closed the connection");
        }
    }
}

std::optional<wire::Answer> TerminalClient::query(const std::string& code, Millis timeout) {
    send(wire::Query{code});
    const auto deadline = Clock::now() + timeout;
    std::deque<wire::Message> others;
    std::optional<wire::Answer> answer;
    while (!answer) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        // Only a negative remainder stops here; with exactly 0 ms left one more receive() still
        // runs.
        if (left.count() < 0) break;
        auto message = receive(left);
        if (!message) break;
        if (auto* a = std::get_if<wire::Answer>(&*message)) {
            answer = std::move(*a);
        } else {
            others.push_back(std::move(*message));
        }
    }
    // The set-aside messages go behind anything still queued, for later receive() calls.
    for (auto& m : others) m_backlog.push_back(std::move(m));
    return answer;
}

bool TerminalClient::waitClosed(Millis timeout, std::optional<wire::CloseReason>* notice) {
    const auto deadline = Clock::now() + timeout;
    try {
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
            const auto message = receive(left);
            if (!message) return false;
            // A Close notice is recorded, but reading goes on until the server actually drops the
            // connection.
            if (const auto* c = std::get_if<wire::Close>(&*message); c != nullptr && notice != nullptr)
                *notice = c->reason;
        }
    } catch (const ClientError&) {
        return true;
    }
    return false;
}

uint16_t TerminalClient::localPort() const {
    std::error_code ec;
    const auto endpoint = m_socket.local_endpoint(ec);
    // 0 when the local endpoint cannot be read, such as after close().
    return ec ? 0 : endpoint.port();
}

void TerminalClient::close() {
    std::error_code ec;
    m_socket.close(ec);
}

}  // namespace sim
