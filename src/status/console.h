#pragma once

#include <QAbstractHttpServer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "status/authenticator.h"
#include "status/limit_log.h"
#include "status/status_settings.h"

class QHttpServerRequest;
class QTcpSocket;

namespace terminal {
class Service;
}

namespace status {

class Activity;
class ConsoleApplication;
class EventStream;
class PricesController;
class MetricsController;
class NotFoundController;
class NotFoundStore;
class StatusController;
class TerminalsController;

// The web console's transport: listens (HTTP or HTTPS), keeps connections within their limits and hands
// each request to the application object, whose controllers answer it (docs/console.md).
class Console final : public QAbstractHttpServer {
    Q_OBJECT
public:
    // A whole request, its header lines included; a connection that sends more before an answer is closed.
    static constexpr qint64 kMaxRequest = 32 * 1024;
    // Limits that bite more than once in this time are summed up in one line at its end.
    static constexpr std::chrono::minutes kLimitLogPeriod{1};

    // log receives the console's own lines (code page 1252); every reference must outlive the console.
    Console(terminal::Service& service, Activity& activity, EventStream& events, NotFoundStore* store,
            StatusSettings settings, std::function<void(const std::string&)> log, QObject* parent = nullptr);
    ~Console() override;

    // Listens as the settings say; false, with one log line naming why, when it must not or cannot.
    // The service goes on either way.
    bool start();
    [[nodiscard]] quint16 port() const { return m_port; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // Writes the event stream's head on socket and hands the connection to the stream.
    void startEventStream(QTcpSocket* socket);

    StatusSettings m_settings;
    EventStream& m_events;
    std::function<void(const std::string&)> m_log;
    LimitLog m_limitLog;
    QTimer m_limitPeriod;
    Authenticator m_authenticator;
    std::unique_ptr<ConsoleApplication> m_application;
    std::unique_ptr<NotFoundController> m_notFound;
    std::unique_ptr<StatusController> m_status;
    std::unique_ptr<TerminalsController> m_terminals;
    std::unique_ptr<MetricsController> m_metrics;
    std::unique_ptr<PricesController> m_prices;
    quint16 m_port = 0;
};

}  // namespace status
