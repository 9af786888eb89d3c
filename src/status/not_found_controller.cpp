/*
 * Serves GET /api/not-found and gives the store's state to other routes. list() checks the query
 * on the console's thread, builds a NotFoundListRequest and returns a Reply whose later function
 * queues the read on the store. On the store's worker, the page is turned into a Reply by
 * NotFoundReply, and the finished reply is handed to deliver through the store's posted queue.
 * Without a store, storeHealth is none, storeState is "off", storeDetail is null and list answers
 * 503.
 */
#include "status/not_found_controller.h"

#include <QJsonArray>
#include <QJsonObject>

#include "status/activity.h"
#include "status/console_application.h"
#include "status/console_input.h"
#include "status/render.h"

namespace status {

NotFoundController::NotFoundController(const Activity& activity, NotFoundStore* store)
    : m_activity(activity), m_store(store) {}

void NotFoundController::addRoutes(ConsoleApplication& application) {
    application.route(Method::Get, QStringLiteral("/api/not-found"),
                      [this](const Request& request, const QStringList&) { return list(request); });
}

// A null store means counting is off; otherwise the result is the store's health copied under its
// lock.
std::optional<NotFoundStoreHealth> NotFoundController::storeHealth() const {
    if (m_store == nullptr) return std::nullopt;
    return m_store->health();
}

QJsonValue NotFoundController::storeState() const {
    const auto health = storeHealth();
    if (!health) return QStringLiteral("off");
    // When not ok, the store's problem text is shown, such as a file that cannot be opened or a
    // store at its limit of codes.
    if (health->ok) return QStringLiteral("ok");
    return QString::fromStdString(health->problem);
}

QJsonValue NotFoundController::storeDetail() const {
    const auto health = storeHealth();
    // JSON null rather than an object, so /api/status shows the store as off.
    if (!health) return QJsonValue();
    return QJsonObject{{QStringLiteral("ok"), health->ok},
                       {QStringLiteral("problem"), QString::fromStdString(health->problem)},
                       {QStringLiteral("failures"), qint64(health->failures)},
                       {QStringLiteral("lost"), qint64(health->lost)},
                       {QStringLiteral("waiting"), qint64(health->waiting)},
                       {QStringLiteral("codes"), qint64(health->codes)}};
}

Reply NotFoundController::list(const Request& request) const {
    if (m_store == nullptr) return Problem(503, QStringLiteral("the store of codes not found is off"));
    // Query errors answer 400 before anything reaches the store.
    const NotFoundQuery asked = ReadNotFoundQuery(request.query);
    if (!asked.error.isEmpty()) return Problem(400, asked.error);
    NotFoundListRequest wanted;
    // since marks the period's start. days=1 gives now and days=3 gives now minus 48 hours; the
    // store rounds it down to its UTC day, so whole days count. With days 0, since stays unset and
    // every day is listed.
    if (asked.days > 0) wanted.since = m_activity.now() - std::chrono::hours(24) * (asked.days - 1);
    wanted.offset = asked.offset;
    // With no limit asked, a CSV export takes kNotFoundListMost rows and a JSON page takes 100;
    // the store clamps the limit to kMaxListLimit in any case.
    wanted.limit = asked.limit > 0 ? asked.limit : asked.csv ? kNotFoundListMost : 100;
    // The store reads, and the page is made into JSON or CSV, on the store's worker; the reply is
    // delivered when it comes back.
    Reply reply;
    // Captures the store pointer and copies of the request and the format, so the function can run
    // after list() has returned.
    reply.later = [store = m_store, wanted, csv = asked.csv](const std::function<void(Reply)>& deliver) {
        // prepare runs on the store's worker with the page. It builds the Reply there and returns
        // a function that only hands that Reply to deliver; the store posts that function to its
        // own thread.
        const auto prepare = [deliver, csv](const NotFoundPage& page) -> std::function<void()> {
            return [deliver, ready = NotFoundReply(page, csv)] { deliver(ready); };
        };
        // listPrepared refuses when kMaxWaitingLists lists already wait. The client then gets 503
        // with Retry-After 1 instead of being queued.
        if (!store->listPrepared(wanted, prepare)) {
            Reply busy = Problem(503, QStringLiteral("the store of codes not found is busy; try again"));
            busy.headers.push_back({"Retry-After", "1"});
            deliver(busy);
        }
    };
    return reply;
}

Reply NotFoundReply(const NotFoundPage& page, bool csv) {
    // A page whose read failed becomes 503 with the store's reason.
    if (!page.error.empty())
        return Problem(
            503, QStringLiteral("the store of codes not found cannot answer: ") + QString::fromStdString(page.error));
    // total counts the distinct codes in the whole period, not only on this page, so a client can
    // page through them with offset.
    const QByteArray total = QByteArray::number(qlonglong(page.total));
    if (csv) {
        // Lines end in CRLF. The code passes through CsvCell, and the other fields are numbers or
        // ISO times.
        QByteArray text = "code,count,first,last,last_terminal\r\n";
        for (const NotFoundCount& c : page.codes)
            text += CsvCell(QString::fromStdString(c.code)) + "," + QByteArray::number(qlonglong(c.count)) + "," +
                    Iso(c.first).toString().toUtf8() + "," + Iso(c.last).toString().toUtf8() + "," +
                    QByteArray::number(c.lastTerminal) + "\r\n";
        return {200,
                "text/csv; charset=utf-8",
                text,
                {{"Content-Disposition", "attachment; filename=\"pelnor-not-found.csv\""}, {"X-Total-Count", total}}};
    }
    QJsonArray list;
    for (const NotFoundCount& c : page.codes)
        list.append(QJsonObject{{QStringLiteral("code"), QString::fromStdString(c.code)},
                                {QStringLiteral("count"), qint64(c.count)},
                                {QStringLiteral("first"), Iso(c.first)},
                                {QStringLiteral("last"), Iso(c.last)},
                                {QStringLiteral("lastTerminal"), c.lastTerminal}});
    // The JSON page is an array of objects in the store's order: highest count first, then by
    // code.
    Reply reply = Json(QJsonDocument(list));
    reply.headers.push_back({"X-Total-Count", total});
    return reply;
}

}  // namespace status
