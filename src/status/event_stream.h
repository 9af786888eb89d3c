#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "catalogue/progress_reporter.h"
#include "terminal/service_view.h"

class QTcpSocket;

namespace terminal {
class Service;
}

namespace status {

class Activity;

// How far the running load has come, as the loading thread reports it; read on the console's thread.
class LoadProgress final : public catalogue::ProgressReporter {
public:
    void setMaximum(int64_t maximum) override { m_maximum = maximum; }
    void setPosition(int64_t position) override { m_position = position; }
    void show() override { m_shown = true; }
    void hide() override { m_shown = false; }

    [[nodiscard]] int64_t maximum() const { return m_maximum; }
    [[nodiscard]] int64_t position() const { return m_position; }
    [[nodiscard]] bool shown() const { return m_shown; }

private:
    std::atomic<int64_t> m_maximum{0};
    std::atomic<int64_t> m_position{0};
    std::atomic<bool> m_shown{false};
};

// GET /api/events: what the core reports, as it happens, to every front end attached to the service
// (text/event-stream). A client first gets "state", the whole picture, then one event per change:
// log, terminals, indicator, record, listening, loadStarted, progress, loadFinished, prices, currency.
// A client that does not read what it is sent is dropped rather than let the service's memory grow.
class EventStream final : public QObject, public terminal::ServiceView {
    Q_OBJECT
public:
    // Beyond this many bytes not yet taken by a client, it is dropped.
    static constexpr qint64 kMostUnsent = 4 * 1024 * 1024;
    static constexpr int kMostClients = 16;
    static constexpr std::chrono::milliseconds kProgressInterval{200};

    explicit EventStream(QObject* parent = nullptr);
    ~EventStream() override;

    // The core and what the console gathered, for the first picture; before the first client.
    void start(terminal::Service& service, const Activity& activity, std::chrono::milliseconds idleTimeout);
    [[nodiscard]] catalogue::ProgressReporter& progress() { return m_progress; }
    // Answers on socket with the stream's head and the first picture; from now on it carries events.
    // False, with nothing written, when the stream cannot take one more client.
    bool add(QTcpSocket* socket);
    [[nodiscard]] std::size_t clients() const { return m_clients.size(); }

    void logAppended(const std::string& line) override;
    void indicatorChanged(terminal::Indicator indicator, terminal::IndicatorState state) override;
    void terminalsRefreshed(const std::vector<std::string>& rows, int selectedRow) override;
    void startEnabledChanged(bool enabled) override;
    void currencyLoaded(const std::string& currency) override;
    void priceTableChanged() override;
    void loadStarted(terminal::LoadTrigger trigger) override;
    void loadFinished(const terminal::LoadReport& report) override;
    void networkConfigReceived(int32_t tcid, const terminal::NetworkFields& fields) override;
    void updateConfigReceived(int32_t tcid, const terminal::UpdateFields& fields) override;
    void parametersReceived(int32_t tcid, const terminal::ParamFields& fields) override;

private:
    // Sends an event to every client; its data is made only when some client listens (a log line comes
    // with every answered query, mostly with nobody attached).
    template <class MakeData>
    void publish(const char* event, MakeData&& makeData) {
        if (!m_clients.empty()) send(event, makeData());
    }
    void send(const char* event, const QJsonObject& data);
    void write(QTcpSocket* socket, const QByteArray& bytes);
    [[nodiscard]] QJsonObject picture() const;
    [[nodiscard]] QJsonObject terminalsJson() const;
    [[nodiscard]] QJsonObject pricesJson() const;
    void sampleProgress();

    // This run of the service: a client that attaches again knows whether the log it saw goes on.
    QString m_instance;
    terminal::Service* m_service = nullptr;
    const Activity* m_activity = nullptr;
    std::vector<QPointer<QTcpSocket>> m_clients;
    LoadProgress m_progress;
    QTimer m_heartbeat;
    QTimer m_progressTimer;
    int64_t m_sentPosition = -1;
};

}  // namespace status
