/*
 * Turns console results into HTTP replies: compact JSON, {"error"} problems, a 405 with an Allow
 * header and the two HTML pages with their security headers. It also converts code page 1252 text
 * to UTF-8, times to ISO 8601 in UTC and load reports to JSON, and guards CSV cells against
 * formulas. ConsolePage reads the page built into the program once, fills in the record forms from
 * the terminal's field tables, then hashes its inline script and style into the
 * Content-Security-Policy. The filling must come before the hashing, or the hashes would not match
 * the page served.
 */
#include "status/render.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>

#include "common/cp1252.h"
#include "status/activity.h"
#include "terminal/config_records.h"

namespace status {
namespace {

QByteArray Base64Sha256(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64();
}

// The text between the first <tag> and its </tag>.
QByteArray Inner(const QByteArray& html, const QByteArray& tag) {
    // Only bare tags match: "<script>" is found but "<script type=...>" is not. The first closing
    // tag is taken even if a later one exists.
    const qsizetype open = html.indexOf("<" + tag + ">");
    const qsizetype close = html.indexOf("</" + tag + ">");
    if (open < 0 || close < open) return {};
    // tag.size() + 2 is the length of "<tag>": for "script", an opening tag at index 10 puts the
    // inner text at 18.
    const qsizetype start = open + tag.size() + 2;
    return html.mid(start, close - start);
}

// The page's forms, one per record, from the records' tables: [{kind, title, fields: [[name, label]...],
// flags: [[name, label]...]}...], written into the page's script where it says so.
template <class Fields, size_t N>
QJsonObject FormJson(RecordKind kind, const char* title, const terminal::RecordField<Fields> (&table)[N]) {
    // Each field goes to flags when its kind is Flag and to the text fields otherwise, as a [name,
    // label] pair. A group left empty is omitted from the form rather than sent as [].
    QJsonArray texts, flags;
    for (const auto& f : table)
        (f.kind == terminal::FieldKind::Flag ? flags : texts)
            .append(QJsonArray{QLatin1String(f.name), QString::fromUtf8(f.consoleLabel)});
    QJsonObject form{{QStringLiteral("kind"), QLatin1String(RecordKindName(kind))},
                     {QStringLiteral("title"), QLatin1String(title)}};
    if (!texts.isEmpty()) form[QStringLiteral("fields")] = texts;
    if (!flags.isEmpty()) form[QStringLiteral("flags")] = flags;
    return form;
}

QByteArray RecordFormsJson() {
    const QJsonArray forms{FormJson(RecordKind::Network, "Network", terminal::kConfigFields),
                           FormJson(RecordKind::Update, "Update", terminal::kUpdConfigFields),
                           FormJson(RecordKind::Parameters, "Parameters", terminal::kParamFields)};
    return QJsonDocument(forms).toJson(QJsonDocument::Compact);
}

}  // namespace

Reply Json(const QJsonDocument& document, int status) {
    return {status, "application/json", document.toJson(QJsonDocument::Compact), {}};
}

Reply Json(const QJsonObject& object, int status) {
    return Json(QJsonDocument(object), status);
}

Reply Problem(int status, const QString& message) {
    return Json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

Reply WrongMethod(const char* allowed) {
    // allowed goes unchanged both into the JSON text and into the Allow header.
    return Reply{405, "application/json", QByteArray("{\"error\":\"") + allowed + " only\"}", {{"Allow", allowed}}};
}

QString Utf8(const std::string& cp1252) {
    return QString::fromStdString(common::Cp1252ToUtf8(cp1252));
}

QJsonValue Iso(std::chrono::system_clock::time_point when) {
    // The time is cut to whole milliseconds first. 1.5 seconds after the epoch becomes
    // "1970-01-01T00:00:01.500Z".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonValue Iso(const std::optional<std::chrono::system_clock::time_point>& when) {
    return when ? Iso(*when) : QJsonValue();
}

// A spreadsheet would run a cell that starts like a formula; a code never needs that start.
QJsonObject LoadReportJson(const terminal::LoadReport& report) {
    // durationSeconds is the duration's count divided by 1000, so a count of 2500 gives 2.5.
    return {{QStringLiteral("ok"), report.ok},
            {QStringLiteral("trigger"), QLatin1String(terminal::LoadTriggerName(report.trigger))},
            {QStringLiteral("finishedAt"), Iso(report.finishedAt)},
            {QStringLiteral("durationSeconds"), double(report.duration.count()) / 1000.0},
            {QStringLiteral("rows"), qint64(report.rows)},
            {QStringLiteral("failure"), Utf8(report.failure)}};
}

QByteArray CsvCell(const QString& text) {
    QString cell = text;
    // A cell starting with =, +, -, @, tab or carriage return gets a leading ' first, and then
    // quotes are doubled. For example, =A1" becomes "'=A1""".
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front())) cell.prepend(QLatin1Char('\''));
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return ('"' + cell + '"').toUtf8();
}

ConsolePage::ConsolePage() {
    QFile file(QStringLiteral(":/status/console.html"));
    // If the resource cannot be opened, m_page stays empty and reply() answers 500. The
    // placeholder is an empty script array with a comment in it, replaced by the forms JSON before
    // any hash is taken.
    if (file.open(QIODevice::ReadOnly)) m_page = file.readAll().replace("[/*record forms*/]", RecordFormsJson());
    // The page's one script and one style run by their hashes: nothing injected into it could run.
    m_policy =
        "default-src 'none'; connect-src 'self'; img-src 'self' data:; form-action 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; script-src 'sha256-" +
        Base64Sha256(Inner(m_page, "script")) + "'; style-src 'sha256-" + Base64Sha256(Inner(m_page, "style")) + "'";
}

Reply ConsolePage::reply() const {
    if (m_page.isEmpty()) return Problem(500, QStringLiteral("the page is missing from the program"));
    return {
        200, "text/html; charset=utf-8", m_page, {{"Content-Security-Policy", m_policy}, {"X-Frame-Options", "DENY"}}};
}

// The message is HTML-escaped, and the policy allows no script at all. The form posts the token
// field to /login on the same origin.
Reply LoginPage(int status, const char* message) {
    QByteArray html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pelnor console: log in</title></head>"
        "<body><h1>Pelnor console</h1>";
    if (message != nullptr) html += "<p role=\"alert\">" + QString::fromUtf8(message).toHtmlEscaped().toUtf8() + "</p>";
    html +=
        "<form method=\"post\" action=\"/login\"><label>Token <input type=\"password\" name=\"token\" id=\"token\" "
        "autofocus></label> <button type=\"submit\" id=\"login\">Log in</button></form></body></html>";
    return {status,
            "text/html; charset=utf-8",
            html,
            {{"Content-Security-Policy", "default-src 'none'; form-action 'self'; frame-ancestors 'none'"},
             {"X-Frame-Options", "DENY"}}};
}

}  // namespace status
