/*
 * Reads what requests carry (form fields, cookies, Host, query parameters and JSON) into plain
 * values. Each function stands alone, with no shared state. Bad input comes back as an empty
 * value, an error text or nullopt instead of an exception.
 */
#include "status/console_input.h"

#include <QJsonArray>

#include "status/status_settings.h"

namespace status {

QByteArray FormValue(const QByteArray& body, const QString& name) {
    // Form encoding writes a space as '+'; the swap happens before percent-decoding, so a sent
    // "%2B" still ends as '+'.
    const QUrlQuery form(QString::fromUtf8(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    return form.queryItemValue(name, QUrl::FullyDecoded).toUtf8();
}

// The first cookie of that name wins; empty when none is sent.
QByteArray CookieValue(const QByteArray& cookies, const QByteArray& name) {
    const QByteArray prefix = name + "=";
    for (const QByteArray& part : cookies.split(';')) {
        const QByteArray cookie = part.trimmed();
        if (cookie.startsWith(prefix)) return cookie.mid(prefix.size());
    }
    return {};
}

// The port is cut off: "[::1]:8080" gives "::1" and "localhost:8080" gives "localhost", while a
// bare IPv6 address has several colons and is kept whole.
bool LoopbackHost(const QByteArray& host) {
    QByteArray name = host;
    if (name.startsWith('[')) {
        name = name.mid(1, name.indexOf(']') - 1);
    } else if (name.count(':') == 1) {
        name = name.left(name.indexOf(':'));
    }
    return IsLoopback(name.toLower().toStdString());
}

// An item that is absent keeps NotFoundQuery's default. The first bad number returns at once with
// its error set, and days 0 means all.
NotFoundQuery ReadNotFoundQuery(const QUrlQuery& query) {
    NotFoundQuery read;
    if (query.hasQueryItem(QStringLiteral("days"))) {
        bool ok = false;
        read.days = query.queryItemValue(QStringLiteral("days")).toInt(&ok);
        if (!ok || read.days < 0 || read.days > 36500) {
            read.error = QStringLiteral("days is a number from 0 (all) to 36500");
            return read;
        }
    }
    const auto number = [&](const char* name, qint64 least, qint64 most, qint64& into) {
        const QString key = QLatin1String(name);
        if (!query.hasQueryItem(key)) return true;
        bool ok = false;
        into = query.queryItemValue(key).toLongLong(&ok);
        return ok && into >= least && into <= most;
    };
    if (!number("offset", 0, 1'000'000'000, read.offset)) {
        read.error = QStringLiteral("offset is a number from 0");
        return read;
    }
    if (!number("limit", 1, kNotFoundListMost, read.limit)) {
        read.error = QStringLiteral("limit is a number from 1 to %1").arg(kNotFoundListMost);
        return read;
    }
    const QString format = query.queryItemValue(QStringLiteral("format"));
    read.csv = format == QLatin1String("csv");
    if (!read.csv && !format.isEmpty() && format != QLatin1String("json"))
        read.error = QStringLiteral("format is json or csv");
    return read;
}

// readFrom must be a whole number from 1 to 999999999, so 2.5 or 0 refuses the intent; JSON null
// leaves it unset. One unknown confirm name refuses the whole intent.
std::optional<terminal::SendIntent> SendIntentFromJson(const QJsonObject& json) {
    terminal::SendIntent intent;
    const QJsonValue readFrom = json.value(QStringLiteral("readFrom"));
    if (readFrom.isDouble()) {
        const double id = readFrom.toDouble();
        if (id < 1 || id > 999999999 || id != double(qint64(id))) return std::nullopt;
        intent.readFrom = int32_t(id);
    } else if (!readFrom.isNull()) {
        return std::nullopt;  // missing, or not a number
    }
    const QJsonValue confirm = json.value(QStringLiteral("confirm"));
    if (confirm.isUndefined()) return intent;
    if (!confirm.isArray()) return std::nullopt;
    for (const QJsonValue& answer : confirm.toArray()) {
        const auto question = terminal::SendQuestionNamed(answer.toString().toStdString());
        if (!question) return std::nullopt;
        intent.confirm(*question);
    }
    return intent;
}

}  // namespace status
