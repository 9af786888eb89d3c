#include "status/not_found_controller.h"

#include <QJsonArray>
#include <QJsonObject>

#include "status/activity.h"
#include "status/console_application.h"
#include "status/console_input.h"
#include "status/not_found_store.h"
#include "status/render.h"

namespace status {

NotFoundController::NotFoundController(const Activity& activity, NotFoundStore* store)
    : m_activity(activity), m_store(store) {}

void NotFoundController::addRoutes(ConsoleApplication& application) {
    application.route(Method::Get, QStringLiteral("/api/not-found"),
                      [this](const Request& request, const QStringList&) { return list(request); });
}

QJsonValue NotFoundController::storeState() const {
    if (m_store == nullptr) return QStringLiteral("off");
    if (m_store->ok()) return QStringLiteral("ok");
    return QString::fromStdString(m_store->error());
}

Reply NotFoundController::list(const Request& request) const {
    if (m_store == nullptr || !m_store->ok())
        return Problem(503, QStringLiteral("the store of codes not found is not open") +
                                (m_store != nullptr ? QStringLiteral(": ") + QString::fromStdString(m_store->error())
                                                    : QString()));
    const NotFoundQuery asked = ReadNotFoundQuery(request.query);
    if (!asked.error.isEmpty()) return Problem(400, asked.error);
    std::optional<std::chrono::system_clock::time_point> since;
    if (asked.days > 0) since = m_activity.now() - std::chrono::hours(24) * (asked.days - 1);
    const auto counts = m_store->list(since);
    if (asked.csv) {
        QByteArray csv = "code,count,first,last,last_terminal\r\n";
        for (const NotFoundCount& c : counts)
            csv += CsvCell(QString::fromStdString(c.code)) + "," + QByteArray::number(qlonglong(c.count)) + "," +
                   Iso(c.first).toString().toUtf8() + "," + Iso(c.last).toString().toUtf8() + "," +
                   QByteArray::number(c.lastTerminal) + "\r\n";
        return {200,
                "text/csv; charset=utf-8",
                csv,
                {{"Content-Disposition", "attachment; filename=\"pelnor-not-found.csv\""}}};
    }
    QJsonArray list;
    for (const NotFoundCount& c : counts)
        list.append(QJsonObject{{QStringLiteral("code"), QString::fromStdString(c.code)},
                                {QStringLiteral("count"), qint64(c.count)},
                                {QStringLiteral("first"), Iso(c.first)},
                                {QStringLiteral("last"), Iso(c.last)},
                                {QStringLiteral("lastTerminal"), c.lastTerminal}});
    return Json(QJsonDocument(list));
}

}  // namespace status
