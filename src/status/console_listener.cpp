#include "status/console_listener.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <memory>

namespace status {
namespace {

std::string Seconds(std::chrono::milliseconds time) {
    return QByteArray::number(double(time.count()) / 1000.0).toStdString() + " s";
}

// What the connection's peer is, from the bare descriptor: the limits are checked before a socket
// object is made.
QString PeerOf(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    QHostAddress host(reinterpret_cast<const sockaddr*>(&address));
    // An IPv4 client of a dual-stack socket counts as its IPv4 address.
    bool ipv4 = false;
    const quint32 v4 = host.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : host.toString();
}

}  // namespace

ConsoleListener::ConsoleListener(const StatusSettings& settings, std::optional<QSslConfiguration> tls,
                                 qint64 maxRequest, LimitLog& limitLog, QObject* parent)
    : QTcpServer(parent), m_settings(settings), m_tls(std::move(tls)), m_maxRequest(maxRequest), m_limitLog(limitLog) {
    // Qt stops accepting for good when accept() fails for want of descriptors; try again shortly, so that
    // the console comes back once the process has descriptors again.
    // Qt's default queue of 50 overflows under a burst of connections, and a dropped one waits a second
    // before its client tries again; refusals cost little, so let the kernel hold more.
    setListenBacklogSize(1024);
    m_resume.setSingleShot(true);
    m_resume.setInterval(200);
    connect(&m_resume, &QTimer::timeout, this, &QTcpServer::resumeAccepting);
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_limitLog.bite("accept failures",
                        "Web console: cannot accept a connection: " + errorString().toStdString() + "; trying again");
        m_resume.start();
    });
}

void ConsoleListener::refuse(qintptr descriptor, const std::string& kind, const std::string& line) {
    ::close(int(descriptor));
    m_limitLog.bite(kind, line);
}

bool ConsoleListener::evictSilent(const QString& newcomer) {
    while (!m_silent.empty()) {
        const QPointer<QTcpSocket> oldest = m_silent.front();
        m_silent.pop_front();
        if (!oldest || m_evicted.count(oldest.data()) != 0) continue;
        m_evicted.insert(oldest.data());
        m_limitLog.bite("silent connections closed to make room",
                        "Web console: closed a connection from " + oldest->peerAddress().toString().toStdString() +
                            " that had sent nothing, to make room for one from " + newcomer.toStdString() +
                            ": MaxConnections=" + std::to_string(m_settings.maxConnections) + " are open");
        oldest->abort();
        return true;
    }
    return false;
}

void ConsoleListener::incomingConnection(qintptr descriptor) {
    // The kernel hands out the lowest free descriptor, so every one below this is in use: when this one
    // lies within the reserve, the terminal port could soon find none.
    rlimit limit{};
    if (m_settings.reservedDescriptors > 0 && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && rlim_t(descriptor) + m_settings.reservedDescriptors >= limit.rlim_cur) {
        refuse(descriptor, "connections refused to keep descriptors for the terminals",
               "Web console: refused a connection: descriptor " + std::to_string(descriptor) + " of " +
                   std::to_string(limit.rlim_cur) + " is in use and ReservedDescriptors=" +
                   std::to_string(m_settings.reservedDescriptors) + " are kept for the terminals");
        return;
    }
    const QString peer = PeerOf(descriptor);
    if (const auto it = m_perAddress.find(peer);
        it != m_perAddress.end() && it->second >= m_settings.maxConnectionsPerAddress) {
        refuse(descriptor, "connections refused past MaxConnectionsPerAddress",
               "Web console: refused a connection from " + peer.toStdString() + ": MaxConnectionsPerAddress=" +
                   std::to_string(m_settings.maxConnectionsPerAddress) + " are open from there");
        return;
    }
    if (open() >= m_settings.maxConnections && !evictSilent(peer)) {
        refuse(descriptor, "connections refused past MaxConnections",
               "Web console: refused a connection from " + peer.toStdString() +
                   ": MaxConnections=" + std::to_string(m_settings.maxConnections) + " are open");
        return;
    }
    std::size_t& fromPeer = m_perAddress[peer];
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        if (fromPeer == 0) m_perAddress.erase(peer);
        return;
    }
    ++m_open;
    ++fromPeer;
    m_silent.emplace_back(socket);
    connect(socket, &QObject::destroyed, this, [this, peer, socket] {
        --m_open;
        m_evicted.erase(socket);
        m_silent.remove_if([socket](const QPointer<QTcpSocket>& held) {
            return held.isNull() || static_cast<const QObject*>(held.data()) == socket;
        });
        if (const auto it = m_perAddress.find(peer); it != m_perAddress.end() && --it->second == 0)
            m_perAddress.erase(it);
    });
    guard(socket);
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        auto* handshake = new QTimer(tls);
        handshake->setSingleShot(true);
        handshake->setInterval(m_settings.handshakeTimeout);
        connect(handshake, &QTimer::timeout, tls, [this, tls, peer] {
            if (tls->isEncrypted()) return;
            m_limitLog.bite("TLS handshakes not finished in time",
                            "Web console: closed a connection from " + peer.toStdString() +
                                ": no TLS handshake within HandshakeTimeout=" + Seconds(m_settings.handshakeTimeout));
            tls->abort();
        });
        connect(tls, &QSslSocket::encrypted, handshake, &QTimer::stop);
        handshake->start();
        tls->setSslConfiguration(*m_tls);
        tls->startServerEncryption();
    }
    addPendingConnection(socket);
}

// Qt HttpServer keeps a whole request in memory before it hands it over, and would wait for ever for
// the rest of one: these run before its own reader on every arrival (connected first).
void ConsoleListener::guard(QTcpSocket* socket) {
    struct State {
        qint64 received = 0;
        bool closing = false;
        bool inHead = false;
        bool answering = false;  // the head is complete; the next one starts after the answer
        QByteArray tail;         // the last bytes seen, for a blank line split across arrivals
        QByteArray requestLine;  // until its end is seen
        bool requestLineSeen = false;
        bool heard = false;  // a first byte came: no longer one that may make room for a newcomer
    };
    auto state = std::make_shared<State>();
    const QString peer = socket->peerAddress().toString();
    const auto close = [socket, state](const QByteArray& answer) {
        state->closing = true;
        if (!answer.isEmpty()) socket->write(answer);
        QMetaObject::invokeMethod(
            socket, [socket] { socket->disconnectFromHost(); }, Qt::QueuedConnection);
    };

    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_settings.idleTimeout);
    connect(idle, &QTimer::timeout, socket, [this, socket, peer] {
        m_limitLog.bite("idle connections closed", "Web console: closed a connection from " + peer.toStdString() +
                                                       ": silent for IdleTimeout=" + Seconds(m_settings.idleTimeout));
        socket->abort();
    });
    idle->start();

    auto* head = new QTimer(socket);
    head->setSingleShot(true);
    head->setInterval(m_settings.headTimeout);
    connect(head, &QTimer::timeout, socket, [this, peer, close] {
        m_limitLog.bite("request heads not finished in time",
                        "Web console: closed a connection from " + peer.toStdString() +
                            ": request head not complete within RequestHeadTimeout=" + Seconds(m_settings.headTimeout));
        close("HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });

    connect(socket, &QIODevice::readyRead, socket, [this, socket, state, idle, head, peer, close] {
        idle->start();
        if (!state->heard) {
            state->heard = true;
            m_silent.remove(QPointer<QTcpSocket>(socket));
        }
        if (state->closing) {
            socket->readAll();
            return;
        }
        const QByteArray fresh = socket->peek(socket->bytesAvailable());
        state->received += fresh.size();
        if (state->received > m_maxRequest) {
            head->stop();
            m_limitLog.bite("requests over the size limit", "Web console: closed a connection from " +
                                                                peer.toStdString() + ": a request over " +
                                                                std::to_string(m_maxRequest / 1024) + " KiB");
            close("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->readAll();
            return;
        }
        if (state->answering || fresh.isEmpty()) return;
        if (!state->inHead) {
            state->inHead = true;
            head->start();
        }
        if (!state->requestLineSeen) {
            const qsizetype end = fresh.indexOf('\n');
            state->requestLine += end < 0 ? fresh : fresh.left(end);
            if (end >= 0) {
                state->requestLineSeen = true;
                socket->setProperty(kHttp10, state->requestLine.trimmed().endsWith("HTTP/1.0"));
            }
        }
        const QByteArray seen = state->tail + fresh;
        if (seen.contains("\r\n\r\n") || seen.contains("\n\n")) {
            state->inHead = false;
            state->answering = true;
            head->stop();
        }
        state->tail = seen.right(3);
    });
    connect(socket, &QIODevice::bytesWritten, socket, [state, idle] {
        idle->start();
        if (state->closing) return;
        // An answer went out: the next request starts afresh.
        state->received = 0;
        state->answering = false;
        state->tail.clear();
        state->requestLine.clear();
        state->requestLineSeen = false;
    });
}

}  // namespace status
