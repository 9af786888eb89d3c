#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "termlib/connection_manager.h"
#include "termlib/inbox.h"
#include "termlib/log_limiter.h"
#include "termlib/server_config.h"
#include "termlib/wire/message.h"

namespace termlib {

// The address a BindAddress names: empty for every interface, "localhost" for IPv4 loopback (terminals
// speak IPv4), else an IPv4 or IPv6 address; nothing when it names none of these.
[[nodiscard]] std::optional<asio::ip::address> ListenAddress(const std::string& bindAddress);

struct StartResult {
    bool ok = false;
    std::string error;  // why the listener is not up
};

// The terminals' TCP server: the listener and every connection run on one io_context on the
// server's own worker thread. The public calls are safe from any thread and return at once.
class Server final {
public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on the calling thread, then starts the worker. Once only per Server.
    [[nodiscard]] StartResult start();
    // Closes the listener and every connection, then joins the worker.
    void stop();

    [[nodiscard]] bool running() const { return m_thread.joinable(); }
    // The bound port, meaningful after a successful start (port 0 asks the system for one).
    [[nodiscard]] uint16_t port() const { return m_port; }
    [[nodiscard]] Inbox& inbox() { return m_inbox; }

    // Each queues a frame for the terminal; a terminal that is gone is no error. Texts are cut to
    // the wire's limits.
    void sendAnswer(int32_t terminalId, std::string_view description, std::string_view price);
    void requestRecord(int32_t terminalId, wire::RecordKind kind);
    // bytes: a whole packed record; it goes to the terminal named in its first four bytes.
    void sendRecord(wire::RecordKind kind, std::string bytes);

    // CPU time used so far by the worker thread.
    [[nodiscard]] std::chrono::nanoseconds networkCpuTime() const;

private:
    void accept();
    void refuse(asio::ip::tcp::socket& socket, const std::string& why);
    void flushLogEverySecond();
    void post(int32_t terminalId, std::string frame);

    ServerConfig m_config;
    Inbox m_inbox;
    ConnectionManager m_manager;
    LogLimiter m_log;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    asio::steady_timer m_logFlush;
    uint16_t m_port = 0;
    bool m_started = false;
    std::thread m_thread;
};

}  // namespace termlib
