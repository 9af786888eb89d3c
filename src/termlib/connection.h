#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "termlib/wire/frame_parser.h"
#include "termlib/wire/message.h"

namespace termlib {

class ConnectionManager;
class Inbox;
class LogLimiter;
enum class LogKind;
struct ServerConfig;

// IPv4 (also IPv4-mapped IPv6) in network byte order; 0 for any other address.
[[nodiscard]] uint32_t NetworkOrderAddress(const asio::ip::address& address);

// One terminal's socket on the network thread. Its handlers hold a shared_from_this, so it lives
// while I/O is pending; the manager's stop() ends it and frees its slot.
class Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::ip::tcp::socket socket, std::size_t slot, ConnectionManager& manager, Inbox& inbox,
               const ServerConfig& config, LogLimiter& log);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    void stop();
    // Queues an encoded frame; a terminal that stops reading is dropped once too much waits.
    void sendFrame(std::string frame);

    [[nodiscard]] int32_t id() const { return m_id; }
    // IPv4 in network byte order; 0 when the peer is not IPv4.
    [[nodiscard]] uint32_t address() const { return m_address; }

private:
    static constexpr std::size_t kMaxPendingBytes = 1 << 20;
    // What one queued frame costs besides its bytes (the string and its place in the queue), so that
    // a flood of tiny frames is held to the same memory as a few large ones.
    static constexpr std::size_t kFrameOverhead = sizeof(std::string) + 16;

    void read();
    void onRead(const std::error_code& error, std::size_t bytes);
    void handle(const wire::Message& message);
    void writeNext();
    void armIdleTimer();
    // How long the peer may stay silent: the idle time-out, and at most the hello time-out before its hello.
    [[nodiscard]] std::chrono::milliseconds silenceAllowed() const;
    // Sends a close notice, then ends the connection once it is written (or a moment later).
    void closeWith(wire::CloseReason reason, const std::string& why);
    void log(LogKind kind, const std::string& text) const;
    // Logs the first item this terminal had dropped; the count of all of them is logged at the end.
    void dropped(const std::string& what);

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    std::size_t m_slot;
    ConnectionManager& m_manager;
    Inbox& m_inbox;
    const ServerConfig& m_config;
    LogLimiter& m_log;
    std::string m_peer;
    uint32_t m_address = 0;
    int32_t m_id = 0;
    wire::FrameParser m_parser;
    std::array<char, 4096> m_buffer{};
    std::deque<std::string> m_writes;
    std::size_t m_pendingBytes = 0;
    std::size_t m_dropped = 0;
    std::chrono::steady_clock::time_point m_lastFrame;
    bool m_closing = false;
    bool m_stopped = false;
};

}  // namespace termlib
