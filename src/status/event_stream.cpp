/*
 * Pushes the core's reports to attached front ends as a server-sent event stream. start() hands
 * over the service and the activity and starts the heartbeat; add() refuses clients until then.
 * add() writes the stream's head and a "state" picture, then each ServiceView callback goes
 * through publish(), which builds its JSON only when a client is attached. send() serializes the
 * event once and passes it to write() for each client; write() aborts a client whose unsent
 * backlog would pass kMostUnsent. Between loadStarted and loadFinished a timer samples the loading
 * thread's progress.
 */
#include "status/event_stream.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

#include "catalogue/price_table.h"
#include "status/activity.h"
#include "status/console_input.h"
#include "status/render.h"
#include "terminal/service.h"

namespace status {
namespace {

// Payload of a "record" event; the FieldsJson overload, and so the field table, is chosen by the
// type of Fields.
template <class Fields>
QJsonObject RecordEvent(int32_t tcid, terminal::RecordKind kind, const Fields& fields) {
    return {{QStringLiteral("terminal"), tcid},
            {QStringLiteral("record"), QLatin1String(terminal::RecordKindName(kind))},
            {QStringLiteral("fields"), FieldsJson(fields)}};
}

}  // namespace

// Process id joined to the start time in milliseconds, so two runs differ even if the operating
// system reuses the pid.
EventStream::EventStream(QObject* parent)
    : QObject(parent),
      m_instance(
          QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentMSecsSinceEpoch())) {
    // Goes over a copy of the client list, skipping pointers whose socket is already gone.
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        // A comment line: keeps the connection from counting as silent, and finds clients that are gone.
        for (const QPointer<QTcpSocket>& client : std::vector(m_clients))
            if (client) write(client, QByteArrayLiteral(": keep-alive\n\n"));
    });
    m_progressTimer.setInterval(kProgressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { sampleProgress(); });
}

EventStream::~EventStream() {
    // Asks each live client to close gracefully rather than abort, so bytes already queued can
    // still go out.
    for (const QPointer<QTcpSocket>& client : m_clients)
        if (client) client->disconnectFromHost();
}

// Must run before add() accepts anyone: m_service stays null until here.
void EventStream::start(terminal::Service& service, const Activity& activity, std::chrono::milliseconds idleTimeout) {
    m_service = &service;
    m_activity = &activity;
    // Well within the console's time-out for a silent connection.
    m_heartbeat.setInterval(std::clamp<std::chrono::milliseconds>(idleTimeout / 3, std::chrono::milliseconds(100),
                                                                  std::chrono::milliseconds(15000)));
    // For example, an idleTimeout of 60 s gives 20 s, clamped to 15 s; 150 ms gives 50 ms, raised
    // to 100 ms.
    m_heartbeat.start();
}

bool EventStream::add(QTcpSocket* socket) {
    // Dead entries are dropped first so that destroyed sockets do not count against kMostClients.
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [](const QPointer<QTcpSocket>& client) { return client.isNull(); }),
                    m_clients.end());
    // Nothing is written on refusal, so the caller can still answer the request another way.
    if (m_service == nullptr || m_clients.size() >= std::size_t(kMostClients)) return false;
    m_clients.emplace_back(socket);
    // No length: the answer lasts as long as the connection.
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n");
    // Goes through write() so the first picture already counts toward the backlog cap.
    write(socket, "event: state\ndata: " + QJsonDocument(picture()).toJson(QJsonDocument::Compact) + "\n\n");
    return true;
}

void EventStream::write(QTcpSocket* socket, const QByteArray& bytes) {
    // A client that is not connected simply misses the event.
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    qint64 unsent = socket->bytesToWrite();
    // Over TLS, bytes waiting to be encrypted are added as well, so the cap covers both buffers.
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) unsent += tls->encryptedBytesToWrite();
    // With the cap of 4,194,304 bytes, 4,194,000 unsent plus a 500-byte event makes 4,194,500, and
    // the client is aborted rather than sent part of the event.
    if (unsent + bytes.size() > kMostUnsent) {
        socket->abort();
        return;
    }
    socket->write(bytes);
}

void EventStream::send(const char* event, const QJsonObject& data) {
    // Serialized once for all clients; the event name and compact JSON fill the "event:" and
    // "data:" lines, ended by a blank line.
    const QByteArray bytes =
        QByteArray("event: ") + event + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    for (const QPointer<QTcpSocket>& client : std::vector(m_clients))
        if (client) write(client, bytes);
}

// The list as the core has it after its refresh: rows and their terminals' ids side by side.
QJsonObject EventStream::terminalsJson() const {
    const terminal::ConnectedTerminals& listed = m_service->terminals();
    QJsonArray terminals;
    // Index i reads rows() and ids() side by side, so a row's id sits at the same position.
    for (size_t i = 0; i < listed.rows().size(); ++i) {
        const int32_t id = listed.ids()[i];
        terminals.append(QJsonObject{{QStringLiteral("row"), Utf8(listed.rows()[i])},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("name"), Utf8(m_service->terminalName(id))}});
    }
    return {{QStringLiteral("terminals"), terminals}};
}

QJsonObject EventStream::pricesJson() const {
    const catalogue::PriceTable& table = m_service->priceTable();
    // The grid shows the table's rows and an empty one after them (four empty ones before a load).
    return {{QStringLiteral("rows"), qint64(table.dataRows().size())},
            {QStringLiteral("gridRows"), table.rowCount() - 1},
            {QStringLiteral("generation"), qint64(m_activity->priceGeneration())},
            {QStringLiteral("loaded"), table.hasCompletedLoad()}};
}

QJsonObject EventStream::picture() const {
    QJsonObject object = terminalsJson();
    // "listening" is the inverse of startEnabled, matching the startEnabledChanged event below.
    object[QStringLiteral("listening")] = !m_service->startEnabled();
    object[QStringLiteral("loadRunning")] = m_service->loadRunning();
    object[QStringLiteral("lastLoad")] =
        m_service->lastLoad() ? QJsonValue(LoadReportJson(*m_service->lastLoad())) : QJsonValue();
    QJsonArray indicators;
    for (size_t i = 0; i < terminal::kIndicatorCount; ++i)
        indicators.append(
            QLatin1String(terminal::IndicatorStateName(m_service->config().state(terminal::Indicator(i)))));
    object[QStringLiteral("indicators")] = indicators;
    object[QStringLiteral("currency")] = Utf8(m_service->currency());
    object[QStringLiteral("prices")] = pricesJson();
    QJsonArray log;
    for (const std::string& line : m_activity->log()) log.append(Utf8(line));
    object[QStringLiteral("log")] = log;
    // The count goes along with the lines so a client can tell how many lines came before the ones
    // it holds.
    object[QStringLiteral("logCount")] = qint64(m_activity->logCount());
    object[QStringLiteral("instance")] = m_instance;
    return object;
}

void EventStream::sampleProgress() {
    // The load shows its progress only once its query runs: until then there is nothing to tell.
    if (!m_progress.shown() || m_progress.position() == m_sentPosition) return;
    m_sentPosition = m_progress.position();
    publish("progress", [&] {
        return QJsonObject{{QStringLiteral("position"), qint64(m_sentPosition)},
                           {QStringLiteral("maximum"), qint64(m_progress.maximum())}};
    });
}

void EventStream::logAppended(const std::string& line) {
    publish("log", [&] {
        return QJsonObject{{QStringLiteral("line"), Utf8(line)},
                           {QStringLiteral("number"), qint64(m_activity->logCount())}};
    });
}

void EventStream::indicatorChanged(terminal::Indicator indicator, terminal::IndicatorState state) {
    publish("indicator", [&] {
        return QJsonObject{{QStringLiteral("indicator"), int(indicator)},
                           {QStringLiteral("state"), QLatin1String(terminal::IndicatorStateName(state))}};
    });
}

// The arguments go unused: the event carries the list as the service holds it, with ids and names.
void EventStream::terminalsRefreshed(const std::vector<std::string>&, int) {
    publish("terminals", [&] { return terminalsJson(); });
}

void EventStream::startEnabledChanged(bool enabled) {
    publish("listening", [&] { return QJsonObject{{QStringLiteral("listening"), !enabled}}; });
}

void EventStream::currencyLoaded(const std::string& currency) {
    publish("currency", [&] { return QJsonObject{{QStringLiteral("currency"), Utf8(currency)}}; });
}

void EventStream::priceTableChanged() {
    publish("prices", [&] { return pricesJson(); });
}

void EventStream::loadStarted(terminal::LoadTrigger trigger) {
    // Reset so that the new load's first position is sent even when it equals the last one sent.
    m_sentPosition = -1;
    m_progressTimer.start();
    publish("loadStarted", [&] {
        return QJsonObject{{QStringLiteral("trigger"), QLatin1String(terminal::LoadTriggerName(trigger))}};
    });
}

void EventStream::loadFinished(const terminal::LoadReport& report) {
    // Sampling stops with the load; the finished event carries the load's report.
    m_progressTimer.stop();
    publish("loadFinished", [&] { return LoadReportJson(report); });
}

void EventStream::networkConfigReceived(int32_t tcid, const terminal::NetworkFields& fields) {
    publish("record", [&] { return RecordEvent(tcid, terminal::RecordKind::Network, fields); });
}

void EventStream::updateConfigReceived(int32_t tcid, const terminal::UpdateFields& fields) {
    publish("record", [&] { return RecordEvent(tcid, terminal::RecordKind::Update, fields); });
}

void EventStream::parametersReceived(int32_t tcid, const terminal::ParamFields& fields) {
    publish("record", [&] { return RecordEvent(tcid, terminal::RecordKind::Parameters, fields); });
}

}  // namespace status
