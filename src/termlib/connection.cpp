/*
 * Connection carries one terminal's TCP session. It reads frames through the parser and requires a
 * matching hello before anything else. On hello it gets an id from the manager, publishes the
 * terminal to the inbox and answers with a welcome. Queries, records and responses then go into
 * the inbox, and outgoing frames queue up and are written one at a time. An idle timer closes
 * silent peers. closeWith queues a close notice, half-closes after it is written and waits a grace
 * period. ConnectionManager::stop then calls stop(), which closes the socket and frees the slot.
 */
#include "termlib/connection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qx730pel.h"
#include "termlib/connection_manager.h"
#include "termlib/inbox.h"
#include "termlib/log_limiter.h"
#include "termlib/server_config.h"

namespace termlib {
namespace {

// How long the connection stays open after a close notice is queued, waiting for the peer to hang
// up, before the manager stops it.
constexpr std::chrono::seconds kCloseGrace{2};

}  // namespace

uint32_t NetworkOrderAddress(const asio::ip::address& address) {
    asio::ip::address_v4 v4;
    if (address.is_v4()) {
        v4 = address.to_v4();
    } else if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        // A dual-stack listener reports ::ffff:10.0.0.1. Unmapping it keys the peer the same way
        // as a plain IPv4 peer.
        v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    } else {
        return 0;
    }
    const auto bytes = v4.to_bytes();
    uint32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

// m_lastFrame starts at construction, so the hello time-out counts from the moment of acceptance.
Connection::Connection(asio::ip::tcp::socket socket, std::size_t slot, ConnectionManager& manager, Inbox& inbox,
                       const ServerConfig& config, LogLimiter& log)
    : m_socket(std::move(socket)),
      m_timer(m_socket.get_executor()),
      m_slot(slot),
      m_manager(manager),
      m_inbox(inbox),
      m_config(config),
      m_log(log),
      m_lastFrame(std::chrono::steady_clock::now()) {
    std::error_code ec;
    // This fails if the peer has already gone. The address then stays 0 and the log names an
    // unknown peer.
    const auto remote = m_socket.remote_endpoint(ec);
    if (!ec) {
        m_peer = remote.address().to_string() + ":" + std::to_string(remote.port());
        m_address = NetworkOrderAddress(remote.address());
    } else {
        m_peer = "unknown peer";
    }
}

void Connection::start() {
    std::error_code ec;
    // Turning off Nagle sends small frames without delay. A failure here is ignored.
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    armIdleTimer();
    read();
}

void Connection::stop() {
    // The manager, the timer and write errors can all lead here, so only the first call acts.
    if (m_stopped) return;
    m_stopped = true;
    // The first drop was already logged by dropped(), so the total is worth logging only when
    // there were more.
    if (m_dropped > 1) log(LogKind::Dropped, std::to_string(m_dropped) + " items dropped in all");
    if (m_id != 0) m_inbox.forget(m_id);
    std::error_code ec;
    m_timer.cancel();
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    m_socket.close(ec);
    m_inbox.release(m_slot);
}

void Connection::sendFrame(std::string frame) {
    if (m_stopped || m_closing) return;
    // Each frame costs its size plus kFrameOverhead. Past 1 MiB (1 << 20) queued, the terminal is
    // dropped.
    m_pendingBytes += frame.size() + kFrameOverhead;
    if (m_pendingBytes > kMaxPendingBytes) {
        log(LogKind::Dropped, "not reading its answers; dropped");
        // This goes through the manager so that its maps are cleared too. Calling stop() alone
        // would leave them stale.
        m_manager.stop(shared_from_this());
        return;
    }
    m_writes.push_back(std::move(frame));
    // Only one write may be outstanding. When frames are already queued, the running write's
    // handler chains on to this one.
    if (m_writes.size() == 1) writeNext();
}

void Connection::read() {
    m_socket.async_read_some(
        asio::buffer(m_buffer),
        [self = shared_from_this()](const std::error_code& error, std::size_t bytes) { self->onRead(error, bytes); });
}

void Connection::onRead(const std::error_code& error, std::size_t bytes) {
    if (m_stopped) return;
    if (error) {
        // An aborted read comes from our own close or cancel.
        if (error == asio::error::operation_aborted) return;
        // After our close notice the peer's going is expected; nothing more to say.
        if (!m_closing) {
            std::string what = error == asio::error::eof ? "disconnected" : "connection failed: " + error.message();
            if (m_parser.midFrame()) what += " in the middle of a frame";
            log(LogKind::Disconnected, what);
        }
        m_manager.stop(shared_from_this());
        return;
    }
    std::string_view input(m_buffer.data(), bytes);
    // One read may hold several frames, or only part of one. The loop stops at an incomplete frame
    // or once closing has begun.
    while (!input.empty() && !m_stopped && !m_closing) {
        const auto result = m_parser.consume(input);
        // The parser keeps the partial frame, and the next read completes it.
        if (result == wire::FrameParser::Result::NeedMore) break;
        if (result == wire::FrameParser::Result::Bad) {
            closeWith(wire::CloseReason::ProtocolError, "bad frame: " + m_parser.error());
            break;
        }
        // Only complete frames reset the idle clock, so a peer trickling bytes without finishing a
        // frame still times out.
        m_lastFrame = std::chrono::steady_clock::now();
        handle(m_parser.message());
    }
    // After a close notice, keep reading (and discarding) so the peer's close is seen.
    if (!m_stopped) read();
}

void Connection::handle(const wire::Message& message) {
    // m_id stays 0 until a valid hello, so this branch is the handshake.
    if (m_id == 0) {
        const auto* hello = std::get_if<wire::Hello>(&message);
        if (hello == nullptr) {
            closeWith(wire::CloseReason::ProtocolError,
                      "sent a " + std::string(wire::KindName(wire::KindOf(message))) + " before its hello");
            return;
        }
        if (hello->version != wire::kProtocolVersion) {
            closeWith(wire::CloseReason::ProtocolError, "speaks protocol version " + std::to_string(hello->version) +
                                                            ", not " + std::to_string(wire::kProtocolVersion));
            return;
        }
        // assignId also removes this address from the manager's count of connections awaiting
        // hello.
        m_id = m_manager.assignId(shared_from_this());
        m_inbox.publish(m_slot, m_id, m_address, hello->name);
        // The welcome field is 32-bit, so longer time-outs are capped at UINT32_MAX ms. A value of
        // 0 passes through unchanged.
        const auto idle = static_cast<uint32_t>(std::min<long long>(m_config.idleTimeout.count(), UINT32_MAX));
        sendFrame(wire::Encode(wire::Welcome{wire::kProtocolVersion, m_id, idle}));
        log(LogKind::Connected, "terminal \"" + LogText(hello->name) + "\" connected as id " + std::to_string(m_id) +
                                    " in slot " + std::to_string(m_slot));
        return;
    }
    const auto onlyServerSends = [this, &message] {
        closeWith(wire::CloseReason::ProtocolError,
                  "sent a " + std::string(wire::KindName(wire::KindOf(message))) + ", which only a server sends");
    };
    std::visit(wire::Overloaded{
                   [this](const wire::Query& query) {
                       if (!m_inbox.pushQuery({m_id, query.code})) dropped("query");
                   },
                   [this](const wire::Record& record) {
                       // The id in a received record is ours, whatever the terminal wrote there.
                       std::string bytes = record.bytes;
                       // The first four bytes are overwritten with this connection's id in host
                       // order.
                       std::memcpy(bytes.data(), &m_id, sizeof m_id);
                       if (!m_inbox.pushRecord(record.kind, {m_id, std::move(bytes)}))
                           dropped(std::string(wire::RecordName(record.kind)) + " record");
                   },
                   [this](const wire::Response& response) {
                       // A QX_RESP_STATUS answer carries a status, so it is queued together with
                       // its code.
                       const bool queued = response.code == QX_RESP_STATUS
                                               ? m_inbox.pushResponsePair(m_id, response.code, response.status)
                                               : m_inbox.pushResponse(m_id, response.code);
                       if (!queued) dropped("response " + std::to_string(response.code));
                   },
                   [this](const wire::KeepAlive&) { sendFrame(wire::Encode(wire::KeepAlive{})); },
                   [this](const wire::Hello&) { closeWith(wire::CloseReason::ProtocolError, "sent a second hello"); },
                   [this](const wire::Close&) {
                       log(LogKind::Disconnected, "said goodbye");
                       // A peer's goodbye ends the connection at once, with no notice sent back.
                       m_manager.stop(shared_from_this());
                   },
                   [&](const wire::Welcome&) { onlyServerSends(); },
                   [&](const wire::Answer&) { onlyServerSends(); },
                   [&](const wire::RecordRequest&) { onlyServerSends(); },
               },
               message);
}

void Connection::writeNext() {
    // The front string stays at its address while the write runs, because push_back on a deque
    // does not move existing elements.
    asio::async_write(m_socket, asio::buffer(m_writes.front()),
                      [self = shared_from_this()](const std::error_code& error, std::size_t) {
                          // After stop() the socket is closed. Any remaining handler only returns.
                          if (self->m_stopped) return;
                          if (error) {
                              if (error != asio::error::operation_aborted && !self->m_closing)
                                  self->log(LogKind::Disconnected, "write failed: " + error.message());
                              self->m_manager.stop(self);
                              return;
                          }
                          // The frame's cost is released only once it is fully written.
                          self->m_pendingBytes -= self->m_writes.front().size() + kFrameOverhead;
                          self->m_writes.pop_front();
                          if (!self->m_writes.empty()) {
                              self->writeNext();
                          } else if (self->m_closing) {
                              // Half-close and wait for the peer's end (or the grace timer): closing
                              // with its bytes unread would send a reset that can overtake the notice.
                              std::error_code ignored;
                              self->m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                          }
                      });
}

// For example, idle 60000 ms and hello 5000 ms give 5000 before the hello and 60000 after. An idle
// of 0 gives 5000 before the hello and 0, meaning no limit, after.
std::chrono::milliseconds Connection::silenceAllowed() const {
    const auto idle = m_config.idleTimeout;
    if (m_id != 0) return idle;
    return idle.count() > 0 ? std::min(idle, m_config.helloTimeout) : m_config.helloTimeout;
}

void Connection::armIdleTimer() {
    using namespace std::chrono;
    const auto allowed = silenceAllowed();
    // While closing, the deadline is the grace period from now, whatever the silence allowance is.
    const auto deadline = m_closing ? steady_clock::now() + kCloseGrace : m_lastFrame + allowed;
    if (!m_closing && allowed.count() <= 0) return;
    // Setting expires_at cancels any wait still pending, so only the newest wait acts.
    m_timer.expires_at(deadline);
    m_timer.async_wait([self = shared_from_this()](const std::error_code& error) {
        // The error here includes operation_aborted from a cancel or from re-arming.
        if (error || self->m_stopped) return;
        const auto allowed = self->silenceAllowed();
        if (self->m_closing) {
            self->m_manager.stop(self);
        } else if (allowed.count() > 0 && steady_clock::now() - self->m_lastFrame >= allowed) {
            self->closeWith(wire::CloseReason::IdleTimeout,
                            std::string(self->m_id == 0 ? "said no hello" : "sent nothing") + " for " +
                                std::to_string(allowed.count()) + " ms");
        } else {
            // The deadline passed early, so the timer is re-armed from the latest frame.
            self->armIdleTimer();
        }
    });
}

void Connection::closeWith(wire::CloseReason reason, const std::string& why) {
    // A connection sends at most one close notice. Later reasons are dropped without being logged.
    if (m_closing || m_stopped) return;
    log(LogKind::Closed, why + "; closing");
    if (m_id != 0) m_inbox.forget(m_id);
    std::string frame = wire::Encode(wire::Close{reason});
    m_pendingBytes += frame.size();
    m_writes.push_back(std::move(frame));
    m_closing = true;
    m_inbox.unlist(m_slot);  // a terminal on its way out is no longer one to configure
    // The idle wait is cancelled and replaced with the grace-period wait.
    m_timer.cancel();
    armIdleTimer();
    // If frames are already queued, the notice goes out after them. The write chain then
    // half-closes once the notice is written.
    if (m_writes.size() == 1) writeNext();
}

void Connection::dropped(const std::string& what) {
    // Only the first drop is logged. Later ones are counted for stop().
    if (m_dropped++ == 0)
        log(LogKind::Dropped, what + " dropped: its queue is full or " + std::to_string(Inbox::kWaitingPerTerminal) +
                                  " of this terminal's wait already (further drops are counted, not logged)");
}

void Connection::log(LogKind kind, const std::string& text) const {
    std::string line = m_peer;
    if (m_id != 0) line += " (terminal " + std::to_string(m_id) + ")";
    line += ": " + text;
    m_log.write(kind, line);
}

}  // namespace termlib
