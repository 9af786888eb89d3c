/*
 * Serves the price table held by the terminal service to the console and changes two things on the
 * running service. It serves pages of rows with the header row, runs the catalogue's find from a
 * given row on, sets the currency and starts the terminal server. Query numbers pass through
 * Bounded, which tells a missing key (use the fallback) from a bad one (none), so each handler
 * answers 400 rather than guessing. Text is converted between the console's UTF-8 and the table's
 * code page 1252 in both directions. Replies built from the table carry the activity's price
 * generation, so a front end can compare generations across pages.
 */
#include "status/prices_controller.h"

#include <QJsonArray>
#include <QJsonObject>

#include "catalogue/price_find.h"
#include "catalogue/price_table.h"
#include "common/cp1252.h"
#include "qx730pel.h"
#include "status/activity.h"
#include "status/console_application.h"
#include "status/render.h"
#include "terminal/service.h"

namespace status {
namespace {

// A whole number from 0 to most in the query; fallback when the key is not there, none when it is wrong.
std::optional<qint64> Bounded(const QUrlQuery& query, const QString& key, qint64 fallback, qint64 most) {
    // A missing key is not an error: with no "limit" the page takes 100 rows.
    if (!query.hasQueryItem(key)) return fallback;
    bool ok = false;
    const qint64 value = query.queryItemValue(key).toLongLong(&ok);
    // A value that does not parse as a whole number fails here, as does a negative value or one
    // past most. With most 1000, "limit=1001" and "limit=-1" both give none and the caller answers
    // 400.
    if (!ok || value < 0 || value > most) return std::nullopt;
    return value;
}

}  // namespace

PricesController::PricesController(terminal::Service& service, const Activity& activity)
    : m_service(service), m_activity(activity) {}

// currency and start are registered with Access::Token and Body::Json; the two GET routes pass
// neither and take route()'s defaults.
void PricesController::addRoutes(ConsoleApplication& application) {
    using Body = ConsoleApplication::Body;
    using Access = ConsoleApplication::Access;
    application.route(Method::Get, QStringLiteral("/api/prices"),
                      [this](const Request& r, const QStringList&) { return page(r); });
    application.route(Method::Get, QStringLiteral("/api/prices/find"),
                      [this](const Request& r, const QStringList&) { return find(r); });
    application.route(
        Method::Post, QStringLiteral("/api/currency"),
        [this](const Request& r, const QStringList&) { return currency(r); }, Access::Token, Body::Json);
    application.route(
        Method::Post, QStringLiteral("/api/start"),
        [this](const Request&, const QStringList&) { return startServer(); }, Access::Token, Body::Json);
}

Reply PricesController::page(const Request& request) const {
    const catalogue::PriceTable& table = m_service.priceTable();
    const qint64 rows = qint64(table.dataRows().size());
    // The offset is capped at the largest int, since the rows are read through cell() with an int
    // row.
    const auto offset = Bounded(request.query, QStringLiteral("offset"), 0, std::numeric_limits<int>::max());
    const auto limit = Bounded(request.query, QStringLiteral("limit"), 100, kMostRows);
    if (!offset || !limit)
        return Problem(400, QStringLiteral("offset is a row from 0 on; limit is from 0 to %1 rows").arg(kMostRows));
    QJsonArray header;
    for (int column = 0; column < catalogue::PriceTable::kColumns; ++column)
        header.append(Utf8(std::string(table.cell(column, 0))));
    QJsonArray items;
    // Table row 0 holds the header, so data row n is read as table row n + 1. With 250 rows,
    // offset 200 and limit 100, rows 200 to 249 come back, 50 items. An offset at or past rows
    // gives an empty items list and no error.
    for (qint64 row = *offset; row < std::min(rows, *offset + *limit); ++row) {
        QJsonArray item;
        for (int column = 0; column < catalogue::PriceTable::kColumns; ++column)
            item.append(Utf8(std::string(table.cell(column, int(row) + 1))));
        items.append(item);
    }
    return Json(QJsonObject{{QStringLiteral("rows"), rows},
                            {QStringLiteral("generation"), qint64(m_activity.priceGeneration())},
                            {QStringLiteral("loaded"), table.hasCompletedLoad()},
                            {QStringLiteral("header"), header},
                            {QStringLiteral("offset"), *offset},
                            {QStringLiteral("items"), items}});
}

Reply PricesController::find(const Request& request) const {
    const auto text =
        common::Utf8ToCp1252(request.query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded).toStdString());
    // The text fails when it has a character with no code page 1252 form, and an empty text is
    // refused as well.
    if (!text || text->empty())
        return Problem(400, QStringLiteral("text is what to find, in characters of code page 1252"));
    std::optional<std::size_t> after;
    // after is passed on only when the key is present, so an absent key differs from "after=0".
    if (request.query.hasQueryItem(QStringLiteral("after"))) {
        const auto row = Bounded(request.query, QStringLiteral("after"), 0, std::numeric_limits<int>::max());
        if (!row) return Problem(400, QStringLiteral("after is a row from 0 on"));
        after = std::size_t(*row);
    }
    const auto found = catalogue::FindRow(m_service.priceTable().dataRows(), *text, after);
    // row is null when nothing is found; inCode is false then too.
    return Json(QJsonObject{{QStringLiteral("generation"), qint64(m_activity.priceGeneration())},
                            {QStringLiteral("row"), found ? QJsonValue(qint64(found->row)) : QJsonValue()},
                            {QStringLiteral("inCode"), found && found->inCode}});
}

Reply PricesController::currency(const Request& request) {
    // A body that is not a JSON object yields an empty object, so value is not a string and the
    // request gets 422.
    const QJsonValue value = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("currency"));
    const auto currency = value.isString() ? common::Utf8ToCp1252(value.toString().toStdString()) : std::nullopt;
    // The answer's price buffer holds it, with the price after it.
    if (!currency || currency->size() > std::size_t(QX_ANSWER_TEXT))
        return Problem(
            422, QStringLiteral("currency is a text of at most %1 characters of code page 1252").arg(QX_ANSWER_TEXT));
    m_service.setCurrency(*currency);
    return Json(QJsonObject{{QStringLiteral("currency"), value}});
}

Reply PricesController::startServer() {
    // startEnabled() is true while the server is not listening. So it is checked before the start
    // to answer 409, and again after it: if it is still true, the start failed and the answer is
    // 503.
    if (!m_service.startEnabled()) return Problem(409, QStringLiteral("the terminal server is listening already"));
    m_service.startServer();
    if (m_service.startEnabled())
        return Problem(503, QStringLiteral("the terminal server did not start; the service's log says why"));
    return Json(QJsonObject{{QStringLiteral("listening"), true}});
}

}  // namespace status
