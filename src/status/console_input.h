#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <cstddef>
#include <optional>

#include "terminal/config_exchange.h"
#include "terminal/config_records.h"

// What the web console reads out of a request beyond Qt HttpServer's own parsing: pure functions of the
// request's texts, apart from the routes and the core, so that each can be tested and fuzzed alone.
namespace status {

// Field `name` of a form body (application/x-www-form-urlencoded: "+" is a space, %XX a byte), as UTF-8;
// empty when the form has no such field.
[[nodiscard]] QByteArray FormValue(const QByteArray& body, const QString& name);

// The value of cookie `name` in a Cookie header ("a=1; b=2"); empty when it is not there.
[[nodiscard]] QByteArray CookieValue(const QByteArray& cookies, const QByteArray& name);

// "localhost", "127.0.0.1:7731", "[::1]:7731" and the like: a Host header that names this machine.
[[nodiscard]] bool LoopbackHost(const QByteArray& host);

// The query of GET /api/not-found: a page of at most this many codes.
inline constexpr qint64 kNotFoundListMost = 1000;
struct NotFoundQuery {
    int days = 0;  // 1 today (UTC), 7 today and the six days before, ...; 0 all time
    bool csv = false;
    qint64 offset = 0;  // codes skipped, for the next page
    qint64 limit = 0;   // codes in the answer; 0: the default (100 as JSON, 1000 as CSV)
    QString error;      // why the query is refused; empty when it is fine
};
[[nodiscard]] NotFoundQuery ReadNotFoundQuery(const QUrlQuery& query);

// Where a sent record's values came from and what its sender confirmed: "readFrom", a terminal id or null
// (values not read from a terminal), is required, so that leaving it out cannot skip the question;
// "confirm", when there, lists "anotherTerminal" and "sharedAddress". None when either is malformed.
[[nodiscard]] std::optional<terminal::SendIntent> SendIntentFromJson(const QJsonObject& json);

// Reads a record's fields from a sent form by its table: the texts must be texts, and the flags true or
// false. An empty text when all are there, else what is wrong.
template <class Fields, std::size_t N>
QString FieldsFromJson(const QJsonObject& json, const terminal::RecordField<Fields> (&table)[N], Fields& fields) {
    QStringList flagNames;
    bool flagsValid = true;
    for (const auto& f : table) {
        const QJsonValue value = json.value(QLatin1String(f.name));
        if (f.kind == terminal::FieldKind::Flag) {
            flagNames.append(QStringLiteral("fields.") + QLatin1String(f.name));
            if (value.isBool())
                fields.*f.flag = value.toBool();
            else
                flagsValid = false;
            continue;
        }
        if (!value.isString()) return QStringLiteral("fields.%1 is missing or not a text").arg(QLatin1String(f.name));
        if constexpr (terminal::kHasTextFields<Fields>) fields.*f.text = value.toString().toStdString();
    }
    if (!flagsValid) return flagNames.join(QStringLiteral(" and ")) + QStringLiteral(" are true or false");
    return {};
}

// A record's fields as JSON, by their names in the record's table; the other way round from FieldsFromJson.
template <class Fields, std::size_t N>
QJsonObject FieldsJson(const Fields& fields, const terminal::RecordField<Fields> (&table)[N]) {
    QJsonObject object;
    for (const auto& f : table) {
        if (f.kind == terminal::FieldKind::Flag)
            object[QLatin1String(f.name)] = fields.*f.flag;
        else if constexpr (terminal::kHasTextFields<Fields>)
            object[QLatin1String(f.name)] = QString::fromStdString(fields.*f.text);
    }
    return object;
}
inline QJsonObject FieldsJson(const terminal::NetworkFields& fields) {
    return FieldsJson(fields, terminal::kConfigFields);
}
inline QJsonObject FieldsJson(const terminal::UpdateFields& fields) {
    return FieldsJson(fields, terminal::kUpdConfigFields);
}
inline QJsonObject FieldsJson(const terminal::ParamFields& fields) {
    return FieldsJson(fields, terminal::kParamFields);
}

}  // namespace status
