/*
 * Answers the console's health check, status snapshot and reload request from the terminal
 * service, the activity record and the not-found controller. /healthz is open to Access::Anyone
 * and answers in plain text with one of three results. It gives 200 "ok", or 200 "degraded: ..."
 * when only the store of codes not found fails, or 503 listing every reason. /api/status gathers
 * the service, activity, store and certificate state into one JSON object. The certificate part
 * stays null until watchCertificate has stored a valid expiry.
 */
#include "status/status_controller.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "status/activity.h"
#include "status/console_application.h"
#include "status/not_found_controller.h"
#include "status/render.h"
#include "status/tls_identity.h"
#include "terminal/service.h"

namespace status {

using std::chrono::system_clock;

StatusController::StatusController(terminal::Service& service, const Activity& activity,
                                   const NotFoundController& notFound)
    : m_service(service), m_activity(activity), m_notFound(notFound) {}

void StatusController::addRoutes(ConsoleApplication& application) {
    application.route(
        Method::Get, QStringLiteral("/healthz"), [this](const Request&, const QStringList&) { return health(); },
        ConsoleApplication::Access::Anyone);
    application.route(Method::Get, QStringLiteral("/api/status"),
                      [this](const Request&, const QStringList&) { return status(); });
    application.route(Method::Post, QStringLiteral("/api/reload"),
                      [this](const Request&, const QStringList&) { return reload(); });
}

void StatusController::watchCertificate(const QDateTime& expires, int warningDays) {
    m_certificateExpires = expires;
    m_certificateWarningDays = warningDays;
}

Reply StatusController::health() const {
    QStringList reasons;
    // startEnabled() true means the terminal server is not listening, the same reading status()
    // gives serverListening.
    if (m_service.startEnabled()) reasons << QStringLiteral("the terminal server is not listening");
    if (!m_activity.lastSuccess()) reasons << QStringLiteral("no price table is in service");
    // The prices are served without the store: a failing store degrades the service, it does not stop it.
    QString degraded;
    // No store health at all counts as nothing wrong, so only a store reporting !ok degrades.
    if (const auto store = m_notFound.storeHealth(); store && !store->ok)
        degraded = QStringLiteral("the store of codes not found: ") + QString::fromStdString(store->problem);
    // Listening with a table in service and a failing store gives 200 "degraded: the store of
    // codes not found: <problem>". Not listening with the store failing too gives 503 "the
    // terminal server is not listening; the store of codes not found: <problem>".
    if (reasons.isEmpty())
        return {200,
                "text/plain; charset=utf-8",
                degraded.isEmpty() ? "ok\n" : ("degraded: " + degraded + "\n").toUtf8(),
                {}};
    if (!degraded.isEmpty()) reasons << degraded;
    return {503, "text/plain; charset=utf-8", (reasons.join(QStringLiteral("; ")) + QLatin1Char('\n')).toUtf8(), {}};
}

Reply StatusController::status() const {
    QJsonObject object;
    object[QStringLiteral("rows")] = qint64(m_service.priceTable().dataRows().size());
    object[QStringLiteral("loadRunning")] = m_service.loadRunning();
    object[QStringLiteral("serverListening")] = !m_service.startEnabled();
    QJsonValue lastReload;
    if (const auto& last = m_activity.lastLoad()) lastReload = LoadReportJson(*last);
    object[QStringLiteral("lastReload")] = lastReload;
    object[QStringLiteral("lastSuccess")] = Iso(m_activity.lastSuccess());
    object[QStringLiteral("queries")] = QJsonObject{{QStringLiteral("found"), qint64(m_activity.found())},
                                                    {QStringLiteral("notFound"), qint64(m_activity.notFound())}};
    QJsonArray minutes;
    for (const MinuteCounts& m : m_activity.perMinute())
        minutes.append(
            QJsonObject{{QStringLiteral("minute"), Iso(system_clock::time_point(std::chrono::minutes(m.minute)))},
                        {QStringLiteral("found"), qint64(m.found)},
                        {QStringLiteral("notFound"), qint64(m.notFound)}});
    object[QStringLiteral("perMinute")] = minutes;
    QJsonArray terminals;
    for (const TerminalSeen& t : m_activity.terminals()) {
        terminals.append(QJsonObject{{QStringLiteral("id"), t.id},
                                     {QStringLiteral("address"), QString::fromStdString(t.address)},
                                     {QStringLiteral("name"), Utf8(m_service.terminalName(t.id))},
                                     {QStringLiteral("connectedSince"), Iso(t.connectedSince)},
                                     {QStringLiteral("lastQuery"), Iso(t.lastQuery)},
                                     {QStringLiteral("lastCode"), Utf8(t.lastCode)},
                                     {QStringLiteral("queries"), qint64(t.queries)}});
    }
    object[QStringLiteral("terminals")] = terminals;
    QJsonArray log;
    for (const std::string& line : m_activity.log()) log.append(Utf8(line));
    object[QStringLiteral("log")] = log;
    // storeState is always present, while notFoundStoreDetail appears only when the controller has
    // a detail that is not null.
    object[QStringLiteral("notFoundStore")] = m_notFound.storeState();
    if (const QJsonValue detail = m_notFound.storeDetail(); !detail.isNull())
        object[QStringLiteral("notFoundStoreDetail")] = detail;
    QJsonValue certificate;
    if (m_certificateExpires.isValid()) {
        // An empty warning from CertificateWarning is sent as null, not as "".
        const std::string warning =
            CertificateWarning(m_certificateExpires, QDateTime::currentDateTimeUtc(), m_certificateWarningDays);
        certificate = QJsonObject{
            {QStringLiteral("expires"), m_certificateExpires.toString(Qt::ISODateWithMs)},
            {QStringLiteral("warning"), warning.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(warning))}};
    }
    object[QStringLiteral("certificate")] = certificate;
    return Json(object);
}

Reply StatusController::reload() {
    // While a load runs, a second request is refused with 409 instead of being queued. Otherwise
    // the reload is only requested, tagged as coming from the console, and the answer is 202 with
    // requested: true rather than a load report.
    if (m_service.loadRunning()) return Problem(409, QStringLiteral("a load is running"));
    m_service.requestReload(terminal::LoadTrigger::Console);
    return Json(QJsonObject{{QStringLiteral("requested"), true}}, 202);
}

}  // namespace status
