#pragma once

#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <list>
#include <map>
#include <optional>
#include <set>

#include "status/limit_log.h"
#include "status/status_settings.h"

namespace status {

// The console's listening socket and the limits of every connection, as a hardened web server keeps
// them: a cap in all and per address, descriptors left to the rest of the process, a time-out for
// silence, for a request's head and for the TLS handshake, and a cap on a request's size. A connection
// past a limit is refused or closed before Qt HttpServer spends anything on it; each bite goes to the
// summed-up log. At the cap in all, a newcomer takes the place of the oldest connection that has sent
// nothing yet, so that a stranger who holds silent connections from many addresses cannot keep everyone
// else out until they time out.
class ConsoleListener final : public QTcpServer {
    Q_OBJECT
public:
    // Set on a socket whose current request came as HTTP/1.0, which closes after its answer by default;
    // Qt HttpServer does not say which version a request came in.
    static constexpr const char* kHttp10 = "pelnorHttp10";

    // tls: HTTPS with that configuration; none: plain HTTP. limitLog must outlive the listener.
    ConsoleListener(const StatusSettings& settings, std::optional<QSslConfiguration> tls, qint64 maxRequest,
                    LimitLog& limitLog, QObject* parent = nullptr);

    [[nodiscard]] std::size_t open() const { return m_open - m_evicted.size(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void guard(QTcpSocket* socket);
    void refuse(qintptr descriptor, const std::string& kind, const std::string& line);
    // Closes the oldest connection that has sent nothing yet; false when every one has.
    bool evictSilent(const QString& newcomer);

    StatusSettings m_settings;
    std::optional<QSslConfiguration> m_tls;
    qint64 m_maxRequest;
    LimitLog& m_limitLog;
    std::size_t m_open = 0;                    // until each socket is gone
    std::set<const QObject*> m_evicted;        // of those, closed to make room and not gone yet
    std::list<QPointer<QTcpSocket>> m_silent;  // connections that have sent nothing yet, oldest first
    std::map<QString, std::size_t> m_perAddress;
    QTimer m_resume;  // accepting again after the process ran out of descriptors
};

}  // namespace status
