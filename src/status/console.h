#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "status/status_settings.h"

class QHttpServerRequest;
class QTcpSocket;

namespace terminal {
class Service;
}

namespace status {

class Activity;
class NotFoundStore;

// The web console and the machine interface, served from the service's own event loop: the page,
// /metrics, /healthz and the JSON routes (docs/console.md). It reads the core and what Activity
// gathered; its only writes are a reload and the configuration exchanges, through the core.
class Console final : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxBody = 16 * 1024;
    // A whole request, its header lines included; a connection that sends more before an answer is closed.
    static constexpr qint64 kMaxRequest = kMaxBody + 16 * 1024;
    static constexpr std::size_t kMaxSessions = 256;

    // log receives the console's own lines (code page 1252); every reference must outlive the console.
    Console(terminal::Service& service, Activity& activity, NotFoundStore* store, StatusSettings settings,
            std::function<void(const std::string&)> log, QObject* parent = nullptr);

    // Listens as the settings say; false, with one log line naming why, when it must not or cannot.
    // The service goes on either way.
    bool start();
    [[nodiscard]] quint16 port() const { return m_port; }

    struct Reply {
        int status = 200;
        QByteArray type;
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        // Set for an answer that comes later (the store's worker): called at once with the function
        // that sends the answer, on the console's thread, whenever it is ready.
        std::function<void(std::function<void(Reply)>)> later{};
    };

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    [[nodiscard]] Reply answer(const QHttpServerRequest& request);
    [[nodiscard]] bool authorized(const QHttpServerRequest& request) const;
    [[nodiscard]] bool sameOrigin(const QHttpServerRequest& request) const;
    [[nodiscard]] Reply page() const;
    [[nodiscard]] Reply loginPage(int status, const char* message) const;
    [[nodiscard]] Reply login(const QHttpServerRequest& request);
    [[nodiscard]] Reply logout(const QHttpServerRequest& request);
    [[nodiscard]] Reply health() const;
    [[nodiscard]] Reply metrics() const;
    [[nodiscard]] Reply statusJson() const;
    [[nodiscard]] Reply notFound(const QHttpServerRequest& request) const;
    [[nodiscard]] Reply reload();
    [[nodiscard]] Reply terminalRecords(int32_t id) const;
    [[nodiscard]] Reply requestRecord(int32_t id, const QByteArray& body);
    [[nodiscard]] Reply sendRecord(int32_t id, const QByteArray& body);
    [[nodiscard]] QByteArray sessionOf(const QHttpServerRequest& request) const;

    terminal::Service& m_service;
    Activity& m_activity;
    NotFoundStore* m_store;
    StatusSettings m_settings;
    std::function<void(const std::string&)> m_log;
    QByteArray m_page;
    QByteArray m_pagePolicy;  // Content-Security-Policy naming the page's own script and style by hash
    std::deque<QByteArray> m_sessions;
    quint16 m_port = 0;
};

}  // namespace status
