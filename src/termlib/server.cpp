/*
 * Runs the terminals' TCP listener on one asio io_context, driven by a worker thread that start
 * launches. start resolves the bind address, binds and listens on the caller's thread, then queues
 * the first accept and the once-a-second log flush before the worker runs them. Each accepted
 * socket either becomes a Connection holding an inbox slot, or is refused with a Close frame. The
 * send calls post encoded frames onto the io_context so only the worker touches connections; stop
 * posts the shutdown and joins the worker.
 */
#include "termlib/server.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "termlib/connection.h"

namespace termlib {

// A set sink gets the bare line; otherwise the line goes to stderr with a prefix and newline.
void WriteLog(const ServerConfig& config, const std::string& line) {
    if (config.log) {
        config.log(line);
    } else {
        std::fprintf(stderr, "qx730pel: %s\n", line.c_str());
    }
}

std::optional<asio::ip::address> ListenAddress(const std::string& bindAddress) {
    if (bindAddress.empty()) return asio::ip::address(asio::ip::address_v4::any());
    std::string lower = bindAddress;
    // Lowercased only to match localhost in any case, such as LocalHost; make_address below gets
    // the original text.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "localhost") return asio::ip::address(asio::ip::address_v4::loopback());
    std::error_code ec;
    const asio::ip::address address = asio::ip::make_address(bindAddress, ec);
    if (ec) return std::nullopt;
    return address;
}

// m_inbox and m_log are built from m_config, and the acceptor and timers from m_io, so those
// members must stay declared before their users. The inbox gets min(maxTerminals, kMaxTerminals)
// places: a maxTerminals of 5000 gives 1022.
Server::Server(ServerConfig config)
    : m_config(std::move(config)),
      m_inbox(std::min(m_config.maxTerminals, kMaxTerminals)),
      m_log(m_config),
      m_acceptor(m_io),
      m_acceptRetry(m_io),
      m_logFlush(m_io) {}

Server::~Server() {
    stop();
}

StartResult Server::start() {
    if (m_started) return {false, "the server was started before"};
    std::error_code ec;
    const std::optional<asio::ip::address> address = ListenAddress(m_config.bindAddress);
    // A typo must not open the port on every interface: an address that cannot be used stops the start.
    if (!address)
        return {false, "bad bind address \"" + m_config.bindAddress +
                           "\" (BindAddress): not an IPv4 or IPv6 address or localhost"};
    const asio::ip::tcp::endpoint endpoint(*address, m_config.port);
    const auto where = address->is_v6() ? "[" + address->to_string() + "]:" + std::to_string(m_config.port)
                                        : address->to_string() + ":" + std::to_string(m_config.port);
    m_acceptor.open(endpoint.protocol(), ec);
    if (ec) return {false, "cannot open a socket: " + ec.message()};
    m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::error_code ignored;
        m_acceptor.close(ignored);
        return {false, "cannot listen on " + where + ": " + ec.message()};
    }
    m_port = m_acceptor.local_endpoint(ec).port();
    m_started = true;
    // Both chains queue work on m_io before the worker starts, so run() does not return at once
    // for lack of work.
    accept();
    flushLogEverySecond();
    m_thread = std::thread([this] { m_io.run(); });
    return {true, {}};
}

void Server::stop() {
    if (!m_thread.joinable()) return;
    // Runs on the worker so it does not race the handlers; closing the acceptor and cancelling
    // both timers stops the accept and flush chains from re-arming, and the log is flushed last.
    asio::post(m_io, [this] {
        std::error_code ec;
        m_acceptor.close(ec);
        m_acceptRetry.cancel();
        m_logFlush.cancel();
        m_manager.stopAll();
        m_log.flushAll();
    });
    m_thread.join();
}

void Server::accept() {
    m_acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
        // After stop closes the acceptor, the pending accept completes anyway; this check ends the
        // chain instead of retrying.
        if (!m_acceptor.is_open()) return;
        if (error) {
            // Out of descriptors, most likely: pause instead of spinning on the same error.
            m_log.write(LogKind::Other, "accept failed: " + error.message());
            m_acceptRetry.expires_after(std::chrono::milliseconds(100));
            m_acceptRetry.async_wait([this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        std::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        // A peer whose endpoint cannot be read is counted under address 0.
        const uint32_t address = ec ? 0 : NetworkOrderAddress(remote.address());
        if (m_manager.awaitingHello(address) >= m_config.awaitingHelloPerAddress) {
            refuse(socket, "refused, " + std::to_string(m_config.awaitingHelloPerAddress) +
                               " connections from this address have not said hello yet");
        } else if (const auto slot = m_inbox.reserveSlot()) {
            m_manager.start(
                std::make_shared<Connection>(std::move(socket), *slot, m_manager, m_inbox, m_config, m_log));
        } else {
            refuse(socket, "refused, all " + std::to_string(std::min(m_config.maxTerminals, kMaxTerminals)) +
                               " terminal places are taken");
        }
        // Re-armed after every accepted or refused socket, so one accept is pending at a time.
        accept();
    });
}

void Server::flushLogEverySecond() {
    m_logFlush.expires_after(std::chrono::seconds(1));
    m_logFlush.async_wait([this](const std::error_code& error) {
        if (error) return;
        m_log.flush();
        flushLogEverySecond();
    });
}

void Server::refuse(asio::ip::tcp::socket& socket, const std::string& why) {
    std::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    m_log.write(LogKind::Refused, (ec ? std::string("unknown peer")
                                      : remote.address().to_string() + ":" + std::to_string(remote.port())) +
                                      ": " + why);
    // A few bytes on a fresh socket always fit its send buffer, so this never waits.
    const std::string frame = wire::Encode(wire::Close{wire::CloseReason::ServerFull});
    socket.non_blocking(true, ec);
    asio::write(socket, asio::buffer(frame), ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

void Server::post(int32_t terminalId, std::string frame) {
    // Before start or after stop nothing runs the io_context, so the frame is dropped.
    if (!m_thread.joinable()) return;
    asio::post(m_io, [this, terminalId, frame = std::move(frame)]() mutable {
        if (const auto connection = m_manager.find(terminalId)) connection->sendFrame(std::move(frame));
    });
}

void Server::sendAnswer(int32_t terminalId, std::string_view description, std::string_view price) {
    auto cut = [](std::string_view text) {
        // Cuts at the first NUL or at kMaxAnswerText bytes, whichever comes first, so Encode's
        // text check cannot throw: a 150-byte price keeps its first 100 bytes, and ab, NUL, cd
        // becomes ab.
        text = text.substr(0, std::min(text.find('\0'), wire::kMaxAnswerText));
        return std::string(text);
    };
    post(terminalId, wire::Encode(wire::Answer{cut(description), cut(price)}));
}

void Server::requestRecord(int32_t terminalId, wire::RecordKind kind) {
    post(terminalId, wire::Encode(wire::RecordRequest{kind}));
}

void Server::sendRecord(wire::RecordKind kind, std::string bytes) {
    // A record of the wrong size is dropped here rather than letting Encode throw.
    if (bytes.size() != wire::RecordSize(kind)) return;
    int32_t terminalId = 0;
    // The terminal id is read in host byte order from the record's first four bytes.
    std::memcpy(&terminalId, bytes.data(), sizeof terminalId);
    post(terminalId, wire::Encode(wire::Record{kind, std::move(bytes)}));
}

std::chrono::nanoseconds Server::networkCpuTime() const {
    if (!m_thread.joinable()) return {};
    clockid_t clock{};
    timespec ts{};
    // native_handle is not const, hence the const_cast; any failure to read the thread's CPU clock
    // yields zero.
    if (pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
        return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace termlib
