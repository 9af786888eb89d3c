#include "status/console.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/cp1252.h"
#include "status/activity.h"
#include "status/console_input.h"
#include "status/not_found_store.h"
#include "terminal/service.h"

namespace status {
namespace {

using Method = QHttpServerRequest::Method;
using std::chrono::system_clock;

constexpr const char* kCookie = "pelnor_session";

QString Utf8(const std::string& cp1252) {
    return QString::fromStdString(common::Cp1252ToUtf8(cp1252));
}

QJsonValue Iso(system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonValue Iso(const std::optional<system_clock::time_point>& when) {
    return when ? Iso(*when) : QJsonValue();
}

double Seconds(system_clock::time_point when) {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()) / 1000.0;
}

Console::Reply Json(const QJsonDocument& document, int status = 200) {
    return {status, "application/json", document.toJson(QJsonDocument::Compact), {}};
}

Console::Reply Json(const QJsonObject& object, int status = 200) {
    return Json(QJsonDocument(object), status);
}

Console::Reply Problem(int status, const QString& message) {
    return Json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

// Header names match without regard to case.
QByteArray Header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value.trimmed();
    return {};
}

// Equal texts take the same time to compare whatever their first difference.
bool SameText(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray Base64Sha256(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64();
}

// The text between the first <tag> and its </tag>.
QByteArray Inner(const QByteArray& html, const QByteArray& tag) {
    const qsizetype open = html.indexOf("<" + tag + ">");
    const qsizetype close = html.indexOf("</" + tag + ">");
    if (open < 0 || close < open) return {};
    const qsizetype start = open + tag.size() + 2;
    return html.mid(start, close - start);
}

// A spreadsheet would run a cell that starts like a formula; a code never needs that start.
QByteArray CsvCell(const QString& text) {
    QString cell = text;
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front())) cell.prepend(QLatin1Char('\''));
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return ('"' + cell + '"').toUtf8();
}

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

std::optional<RecordKind> KindNamed(const QString& name) {
    for (const RecordKind kind : kRecordKinds)
        if (name == QLatin1String(RecordKindName(kind))) return kind;
    return std::nullopt;
}

QJsonObject ExchangeJson(const Exchange& exchange) {
    QJsonObject object{{QStringLiteral("state"), QLatin1String(ExchangeStateName(exchange.state))}};
    if (exchange.state != ExchangeState::Idle) object[QStringLiteral("at")] = Iso(exchange.at);
    if (exchange.state == ExchangeState::Refused) object[QStringLiteral("status")] = exchange.status;
    return object;
}

// A record's fields as JSON, by their names in the record's table; their checks are the core's.
template <class Fields, size_t N>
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

QJsonObject FieldsJson(const terminal::NetworkFields& fields) {
    return FieldsJson(fields, terminal::kConfigFields);
}
QJsonObject FieldsJson(const terminal::UpdateFields& fields) {
    return FieldsJson(fields, terminal::kUpdConfigFields);
}
QJsonObject FieldsJson(const terminal::ParamFields& fields) {
    return FieldsJson(fields, terminal::kParamFields);
}

// The page's forms, one per record, from the records' tables: [{kind, title, fields: [[name, label]...],
// flags: [[name, label]...]}...], written into the page's script where it says so.
template <class Fields, size_t N>
QJsonObject FormJson(RecordKind kind, const char* title, const terminal::RecordField<Fields> (&table)[N]) {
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

void Send(const Console::Reply& reply, QHttpServerResponder&& responder) {
    QHttpServerResponse response(reply.type, reply.body, QHttpServerResponse::StatusCode(reply.status));
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Cache-Control", "no-store");
    // Not "no-referrer": under it a browser names the origin of a form's POST "null", and the login would be refused.
    response.setHeader("Referrer-Policy", "same-origin");
    for (const auto& [name, value] : reply.headers) response.setHeader(name, value);
    response.write(std::move(responder));
}

// A page of the codes not found as JSON or CSV; X-Total-Count tells how many the period holds.
Console::Reply NotFoundReply(const NotFoundPage& page, bool csv) {
    if (!page.error.empty())
        return Problem(
            503, QStringLiteral("the store of codes not found cannot answer: ") + QString::fromStdString(page.error));
    const QByteArray total = QByteArray::number(qlonglong(page.total));
    if (csv) {
        QByteArray text = "code,count,first,last,last_terminal\r\n";
        for (const NotFoundCount& c : page.codes)
            text += CsvCell(QString::fromStdString(c.code)) + "," + QByteArray::number(qlonglong(c.count)) + "," +
                    Iso(c.first).toString().toUtf8() + "," + Iso(c.last).toString().toUtf8() + "," +
                    QByteArray::number(c.lastTerminal) + "\r\n";
        return {200,
                "text/csv; charset=utf-8",
                text,
                {{"Content-Disposition", "attachment; filename=\"pelnor-not-found.csv\""}, {"X-Total-Count", total}},
                {}};
    }
    QJsonArray list;
    for (const NotFoundCount& c : page.codes)
        list.append(QJsonObject{{QStringLiteral("code"), QString::fromStdString(c.code)},
                                {QStringLiteral("count"), qint64(c.count)},
                                {QStringLiteral("first"), Iso(c.first)},
                                {QStringLiteral("last"), Iso(c.last)},
                                {QStringLiteral("lastTerminal"), c.lastTerminal}});
    Console::Reply reply = Json(QJsonDocument(list));
    reply.headers.push_back({"X-Total-Count", total});
    return reply;
}

// Qt HttpServer keeps a whole request in memory before it hands it over: a connection whose request
// grows past the limit before an answer went out gets a 413 and is closed, its bytes discarded unread.
void LimitRequestSize(QTcpSocket* socket, qint64 limit) {
    struct Count {
        qint64 received = 0;
        bool refused = false;
    };
    auto count = std::make_shared<Count>();
    // Connected before Qt HttpServer connects its own reader, so this runs first on every arrival.
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, count, limit] {
        if (!count->refused) count->received += socket->bytesAvailable();
        if (!count->refused && count->received <= limit) return;
        if (!count->refused) {
            count->refused = true;
            socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            QMetaObject::invokeMethod(
                socket, [socket] { socket->disconnectFromHost(); }, Qt::QueuedConnection);
        }
        socket->readAll();
    });
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [count] {
        if (!count->refused) count->received = 0;  // an answer went out: the next request starts
    });
}

// Plain HTTP: each accepted socket gets its limit before Qt HttpServer sees it.
class LimitedTcpServer final : public QTcpServer {
public:
    LimitedTcpServer(qint64 limit, QObject* parent) : QTcpServer(parent), m_limit(limit) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        LimitRequestSize(socket, m_limit);
        addPendingConnection(socket);
    }

private:
    qint64 m_limit;
};

}  // namespace

Console::Console(terminal::Service& service, Activity& activity, NotFoundStore* store, StatusSettings settings,
                 std::function<void(const std::string&)> log, QObject* parent)
    : QAbstractHttpServer(parent),
      m_service(service),
      m_activity(activity),
      m_store(store),
      m_settings(std::move(settings)),
      m_log(std::move(log)) {
    QFile file(QStringLiteral(":/status/console.html"));
    if (file.open(QIODevice::ReadOnly)) m_page = file.readAll().replace("[/*record forms*/]", RecordFormsJson());
    // The page's one script and one style run by their hashes: nothing injected into it could run.
    m_pagePolicy =
        "default-src 'none'; connect-src 'self'; img-src 'self' data:; form-action 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; script-src 'sha256-" +
        Base64Sha256(Inner(m_page, "script")) + "'; style-src 'sha256-" + Base64Sha256(Inner(m_page, "style")) + "'";
}

bool Console::start() {
    if (m_settings.port == 0) return false;
    const auto say = [&](const std::string& line) { m_log(common::Utf8ToCp1252(line).value_or(line)); };
    const std::string where = m_settings.bindAddress + ":" + std::to_string(m_settings.port);
    if (!IsLoopback(m_settings.bindAddress) && m_settings.token.size() < StatusSettings::kMinimumTokenLength) {
        say("Web console not started: it would listen on " + where +
            ", which is not a loopback address, and pelnor.ini [STATUS] Token has fewer than 16 characters");
        return false;
    }
    QTcpServer* server = nullptr;
    if (m_settings.https()) {
        QFile certificateFile(QString::fromStdString(m_settings.certificate.string()));
        QFile keyFile(QString::fromStdString(m_settings.key.string()));
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            say("Web console not started: cannot read " + m_settings.certificate.string() + " or " +
                m_settings.key.string());
            return false;
        }
        const QSslCertificate certificate(&certificateFile, QSsl::Pem);
        const QByteArray keyText = keyFile.readAll();
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            say("Web console not started: " + m_settings.certificate.string() + " or " + m_settings.key.string() +
                " is not a PEM certificate or key");
            return false;
        }
        auto* tls = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        tls->setSslConfiguration(configuration);
        connect(tls, &QSslServer::startedEncryptionHandshake, tls,
                [](QSslSocket* socket) { LimitRequestSize(socket, kMaxRequest); });
        server = tls;
    } else {
        server = new LimitedTcpServer(kMaxRequest, this);
    }
    const QHostAddress address = m_settings.bindAddress == "localhost"
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(QString::fromStdString(m_settings.bindAddress));
    if (!server->listen(address, m_settings.port)) {
        delete server;
        say("Web console not started: cannot listen on " + where);
        return false;
    }
    bind(server);
    m_port = server->serverPort();
    say(std::string("Web console on ") + (m_settings.https() ? "https://" : "http://") + where + "/");
    return true;
}

bool Console::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const Reply reply = answer(request);
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (reply.later) {
        // The connection may be gone by the time the answer is ready.
        reply.later([responder, socket = QPointer<QTcpSocket>(socket)](const Reply& ready) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState) Send(ready, std::move(*responder));
        });
        return true;
    }
    Send(reply, std::move(*responder));
    return true;
}

void Console::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

Console::Reply Console::answer(const QHttpServerRequest& request) {
    const QString path = request.url().path();
    const Method method = request.method();
    const bool get = method == Method::Get;
    const bool post = method == Method::Post;
    if (request.body().size() > kMaxBody) return Problem(413, QStringLiteral("request body larger than 16 KiB"));

    if (path == QLatin1String("/healthz"))
        return get ? health() : Reply{405, "text/plain", "GET only\n", {{"Allow", "GET"}}};

    // Without a token the console is for this machine alone: a page elsewhere whose name was made to
    // point at 127.0.0.1 still names itself in Host, and gets nothing.
    if (m_settings.token.empty() && !LoopbackHost(Header(request, "Host")))
        return Problem(421, QStringLiteral("without a token the console answers only to a loopback host name"));

    // A state-changing request from a page of another origin is refused before anything else.
    if (post && !sameOrigin(request)) return Problem(403, QStringLiteral("request from a foreign origin refused"));
    if (path == QLatin1String("/login"))
        return post ? login(request) : Reply{405, "text/plain", "POST only\n", {{"Allow", "POST"}}};
    if (path == QLatin1String("/logout"))
        return post ? logout(request) : Reply{405, "text/plain", "POST only\n", {{"Allow", "POST"}}};

    if (!authorized(request)) {
        if (path == QLatin1String("/")) return loginPage(401, nullptr);
        Reply refused = Problem(401, QStringLiteral("a token is needed: log in, or send Authorization: Bearer"));
        refused.headers.push_back({"WWW-Authenticate", "Bearer"});
        return refused;
    }

    const auto only = [](const char* allowed) {
        return Reply{405, "application/json", QByteArray("{\"error\":\"") + allowed + " only\"}", {{"Allow", allowed}}};
    };
    if (path == QLatin1String("/")) return get ? page() : only("GET");
    if (path == QLatin1String("/metrics")) return get ? metrics() : only("GET");
    if (path == QLatin1String("/api/status")) return get ? statusJson() : only("GET");
    if (path == QLatin1String("/api/not-found")) return get ? notFound(request) : only("GET");
    if (path == QLatin1String("/api/reload")) return post ? reload() : only("POST");

    static const QRegularExpression terminalPath(QStringLiteral("^/api/terminals/(\\d{1,9})(/request|/send)?$"));
    if (const auto match = terminalPath.match(path); match.hasMatch()) {
        const int32_t id = match.captured(1).toInt();
        if (m_activity.terminal(id) == nullptr) return Problem(404, QStringLiteral("no such terminal is connected"));
        const QString action = match.captured(2);
        if (action.isEmpty()) return get ? terminalRecords(id) : only("GET");
        if (!post) return only("POST");
        if (!Header(request, "Content-Type").startsWith("application/json"))
            return Problem(415, QStringLiteral("send JSON (Content-Type: application/json)"));
        return action == QLatin1String("/request") ? requestRecord(id, request.body()) : sendRecord(id, request.body());
    }
    return Problem(404, QStringLiteral("no such page"));
}

QByteArray Console::sessionOf(const QHttpServerRequest& request) const {
    return CookieValue(Header(request, "Cookie"), kCookie);
}

bool Console::authorized(const QHttpServerRequest& request) const {
    if (m_settings.token.empty()) return true;
    const QByteArray token = QByteArray::fromStdString(m_settings.token);
    const QByteArray authorization = Header(request, "Authorization");
    if (authorization.startsWith("Bearer ") && SameText(authorization.mid(7).trimmed(), token)) return true;
    const QByteArray session = sessionOf(request);
    if (session.isEmpty()) return false;
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [&](const QByteArray& known) { return SameText(known, session); });
}

// A browser names the page's origin on every POST; it must be this console as the browser reached it.
// Programs (curl, monitoring) send no Origin and pass.
bool Console::sameOrigin(const QHttpServerRequest& request) const {
    const QByteArray origin = Header(request, "Origin");
    if (origin.isEmpty()) return true;
    const QByteArray host = Header(request, "Host");
    if (host.isEmpty()) return false;
    return origin == (m_settings.https() ? "https://" : "http://") + host;
}

Console::Reply Console::page() const {
    if (m_page.isEmpty()) return Problem(500, QStringLiteral("the page is missing from the program"));
    return {200,
            "text/html; charset=utf-8",
            m_page,
            {{"Content-Security-Policy", m_pagePolicy}, {"X-Frame-Options", "DENY"}}};
}

Console::Reply Console::loginPage(int status, const char* message) const {
    QByteArray html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pelnor console: log in</title></head>"
        "<body><h1>Pelnor console</h1>";
    if (message != nullptr) html += "<p role=\"alert\">" + Escaped(QString::fromUtf8(message)).toUtf8() + "</p>";
    html +=
        "<form method=\"post\" action=\"/login\"><label>Token <input type=\"password\" name=\"token\" id=\"token\" "
        "autofocus></label> <button type=\"submit\" id=\"login\">Log in</button></form></body></html>";
    return {status,
            "text/html; charset=utf-8",
            html,
            {{"Content-Security-Policy", "default-src 'none'; form-action 'self'; frame-ancestors 'none'"},
             {"X-Frame-Options", "DENY"}}};
}

Console::Reply Console::login(const QHttpServerRequest& request) {
    const QByteArray given = FormValue(request.body(), QStringLiteral("token"));
    if (m_settings.token.empty()) return {303, "text/plain", "", {{"Location", "/"}}};
    if (!SameText(given, QByteArray::fromStdString(m_settings.token))) return loginPage(401, "Wrong token.");
    QByteArray session(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(session.data()), session.size() / 4);
    session = session.toHex();
    m_sessions.push_back(session);
    while (m_sessions.size() > kMaxSessions) m_sessions.pop_front();
    QByteArray cookie = QByteArray(kCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_settings.https()) cookie += "; Secure";
    return {303, "text/plain", "", {{"Location", "/"}, {"Set-Cookie", cookie}}};
}

Console::Reply Console::logout(const QHttpServerRequest& request) {
    const QByteArray session = sessionOf(request);
    m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
    return {
        303,
        "text/plain",
        "",
        {{"Location", "/"}, {"Set-Cookie", QByteArray(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"}}};
}

Console::Reply Console::health() const {
    QStringList reasons;
    if (m_service.startEnabled()) reasons << QStringLiteral("the terminal server is not listening");
    if (!m_activity.lastSuccess()) reasons << QStringLiteral("no price table is in service");
    // The prices are served without the store: a failing store degrades the service, it does not stop it.
    QString degraded;
    if (m_store != nullptr)
        if (const NotFoundStoreHealth store = m_store->health(); !store.ok)
            degraded = QStringLiteral("the store of codes not found: ") + QString::fromStdString(store.problem);
    if (reasons.isEmpty())
        return {200,
                "text/plain; charset=utf-8",
                degraded.isEmpty() ? "ok\n" : ("degraded: " + degraded + "\n").toUtf8(),
                {}};
    if (!degraded.isEmpty()) reasons << degraded;
    return {503, "text/plain; charset=utf-8", (reasons.join(QStringLiteral("; ")) + QLatin1Char('\n')).toUtf8(), {}};
}

Console::Reply Console::metrics() const {
    QByteArray text;
    const auto metric = [&](const char* name, const char* type, const char* help) {
        text += QByteArray("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const auto number = [](double value) { return QByteArray::number(value, 'f', 3); };
    metric("pelnor_price_table_rows", "gauge", "Data rows of the price table in service.");
    text += "pelnor_price_table_rows " + QByteArray::number(qlonglong(m_service.priceTable().dataRows().size())) + "\n";
    metric("pelnor_terminals_connected", "gauge", "Terminals in the connected list.");
    text += "pelnor_terminals_connected " + QByteArray::number(qlonglong(m_service.terminals().rows().size())) + "\n";
    metric("pelnor_queries_total", "counter", "Price queries answered since the start, by result.");
    text += "pelnor_queries_total{result=\"found\"} " + QByteArray::number(qlonglong(m_activity.found())) + "\n";
    text += "pelnor_queries_total{result=\"not_found\"} " + QByteArray::number(qlonglong(m_activity.notFound())) + "\n";
    metric("pelnor_reloads_total", "counter", "Loads of the price table since the start, by result.");
    text += "pelnor_reloads_total{result=\"ok\"} " + QByteArray::number(qlonglong(m_activity.reloadsOk())) + "\n";
    text +=
        "pelnor_reloads_total{result=\"failed\"} " + QByteArray::number(qlonglong(m_activity.reloadsFailed())) + "\n";
    metric("pelnor_last_reload_success_timestamp_seconds", "gauge",
           "When the last completed load ended (0: none yet).");
    text += "pelnor_last_reload_success_timestamp_seconds " +
            number(m_activity.lastSuccess() ? Seconds(*m_activity.lastSuccess()) : 0.0) + "\n";
    metric("pelnor_reload_duration_seconds", "gauge", "How long the last load took, completed or failed.");
    const auto& last = m_activity.lastLoad();
    text += "pelnor_reload_duration_seconds " + number(last ? double(last->duration.count()) / 1000.0 : 0.0) + "\n";
    metric("pelnor_reload_running", "gauge", "1 while a load of the price table runs.");
    text += QByteArray("pelnor_reload_running ") + (m_service.loadRunning() ? "1" : "0") + "\n";
    if (m_store != nullptr) {
        const NotFoundStoreHealth store = m_store->health();
        metric("pelnor_not_found_store_ok", "gauge", "1 while the store of codes not found opens and writes its file.");
        text += QByteArray("pelnor_not_found_store_ok ") + (store.ok ? "1" : "0") + "\n";
        metric("pelnor_not_found_store_failures_total", "counter", "Failed opens and writes of the store's file.");
        text += "pelnor_not_found_store_failures_total " + QByteArray::number(qulonglong(store.failures)) + "\n";
        metric("pelnor_not_found_answers_lost_total", "counter",
               "Not-found answers the store could not count (too many waiting, or the store full).");
        text += "pelnor_not_found_answers_lost_total " + QByteArray::number(qulonglong(store.lost)) + "\n";
        metric("pelnor_not_found_store_waiting", "gauge", "Codes in memory, not written to the file yet.");
        text += "pelnor_not_found_store_waiting " + QByteArray::number(qulonglong(store.waiting)) + "\n";
        metric("pelnor_not_found_store_codes", "gauge", "Distinct codes in the store's file.");
        text += "pelnor_not_found_store_codes " + QByteArray::number(qlonglong(store.codes)) + "\n";
    }
    return {200, "text/plain; version=0.0.4; charset=utf-8", text, {}};
}

Console::Reply Console::statusJson() const {
    QJsonObject object;
    object[QStringLiteral("rows")] = qint64(m_service.priceTable().dataRows().size());
    object[QStringLiteral("loadRunning")] = m_service.loadRunning();
    object[QStringLiteral("serverListening")] = !m_service.startEnabled();
    QJsonValue lastReload;
    if (const auto& last = m_activity.lastLoad()) {
        lastReload = QJsonObject{{QStringLiteral("ok"), last->ok},
                                 {QStringLiteral("trigger"), QLatin1String(terminal::LoadTriggerName(last->trigger))},
                                 {QStringLiteral("finishedAt"), Iso(last->finishedAt)},
                                 {QStringLiteral("durationSeconds"), double(last->duration.count()) / 1000.0},
                                 {QStringLiteral("rows"), qint64(last->rows)},
                                 {QStringLiteral("failure"), Utf8(last->failure)}};
    }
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
    if (m_store == nullptr) {
        object[QStringLiteral("notFoundStore")] = QStringLiteral("off");
    } else {
        const NotFoundStoreHealth store = m_store->health();
        object[QStringLiteral("notFoundStore")] =
            store.ok ? QStringLiteral("ok") : QString::fromStdString(store.problem);
        object[QStringLiteral("notFoundStoreDetail")] =
            QJsonObject{{QStringLiteral("ok"), store.ok},
                        {QStringLiteral("problem"), QString::fromStdString(store.problem)},
                        {QStringLiteral("failures"), qint64(store.failures)},
                        {QStringLiteral("lost"), qint64(store.lost)},
                        {QStringLiteral("waiting"), qint64(store.waiting)},
                        {QStringLiteral("codes"), qint64(store.codes)}};
    }
    return Json(object);
}

Console::Reply Console::notFound(const QHttpServerRequest& request) const {
    if (m_store == nullptr) return Problem(503, QStringLiteral("the store of codes not found is off"));
    const NotFoundQuery asked = ReadNotFoundQuery(request.query());
    if (!asked.error.isEmpty()) return Problem(400, asked.error);
    NotFoundListRequest wanted;
    if (asked.days > 0) wanted.since = m_activity.now() - std::chrono::hours(24) * (asked.days - 1);
    wanted.offset = asked.offset;
    wanted.limit = asked.limit > 0 ? asked.limit : asked.csv ? kNotFoundListMost : 100;
    // The store reads, and the page is made into JSON or CSV, on the store's worker; the answer is sent
    // when it comes back.
    Reply reply;
    reply.later = [store = m_store, wanted, csv = asked.csv](const std::function<void(Reply)>& send) {
        const auto prepare = [send, csv](const NotFoundPage& page) -> std::function<void()> {
            return [send, ready = NotFoundReply(page, csv)] { send(ready); };
        };
        if (!store->listPrepared(wanted, prepare)) {
            Reply busy = Problem(503, QStringLiteral("the store of codes not found is busy; try again"));
            busy.headers.push_back({"Retry-After", "1"});
            send(busy);
        }
    };
    return reply;
}

Console::Reply Console::reload() {
    if (m_service.loadRunning()) return Problem(409, QStringLiteral("a load is running"));
    m_service.requestReload(terminal::LoadTrigger::Console);
    return Json(QJsonObject{{QStringLiteral("requested"), true}}, 202);
}

Console::Reply Console::terminalRecords(int32_t id) const {
    const auto terminals = m_activity.terminals();
    const auto it = std::find_if(terminals.begin(), terminals.end(), [&](const TerminalSeen& t) { return t.id == id; });
    if (it == terminals.end()) return Problem(404, QStringLiteral("no such terminal is connected"));
    const auto record = [&](RecordKind kind, QJsonValue fields) {
        return QJsonObject{{QStringLiteral("fields"), fields},
                           {QStringLiteral("request"), ExchangeJson(it->requests[size_t(kind)])},
                           {QStringLiteral("send"), ExchangeJson(it->sends[size_t(kind)])}};
    };
    QJsonObject records;
    records[QStringLiteral("network")] =
        record(RecordKind::Network, it->network ? FieldsJson(*it->network) : QJsonValue());
    records[QStringLiteral("update")] = record(RecordKind::Update, it->update ? FieldsJson(*it->update) : QJsonValue());
    records[QStringLiteral("parameters")] =
        record(RecordKind::Parameters, it->parameters ? FieldsJson(*it->parameters) : QJsonValue());
    return Json(QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("name"), Utf8(m_service.terminalName(id))},
                            {QStringLiteral("records"), records}});
}

Console::Reply Console::requestRecord(int32_t id, const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const auto kind = KindNamed(object.value(QStringLiteral("record")).toString());
    if (!kind) return Problem(400, QStringLiteral("record is network, update or parameters"));
    switch (*kind) {
        case RecordKind::Network:
            m_service.requestConfigOf(id);
            break;
        case RecordKind::Update:
            m_service.requestUpdConfigOf(id);
            break;
        case RecordKind::Parameters:
            m_service.requestParamOf(id);
            break;
    }
    m_activity.requested(id, *kind);
    return Json(QJsonObject{{QStringLiteral("state"), QStringLiteral("waiting")}}, 202);
}

Console::Reply Console::sendRecord(int32_t id, const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const auto kind = KindNamed(object.value(QStringLiteral("record")).toString());
    if (!kind) return Problem(400, QStringLiteral("record is network, update or parameters"));
    const QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
    std::optional<std::string> refused;
    switch (*kind) {
        case RecordKind::Network: {
            terminal::NetworkFields record;
            if (const QString wrong = FieldsFromJson(fields, terminal::kConfigFields, record); !wrong.isEmpty())
                return Problem(400, wrong);
            refused = m_service.sendConfigTo(id, record);
            break;
        }
        case RecordKind::Update: {
            terminal::UpdateFields record;
            if (const QString wrong = FieldsFromJson(fields, terminal::kUpdConfigFields, record); !wrong.isEmpty())
                return Problem(400, wrong);
            refused = m_service.sendUpdConfigTo(id, record);
            break;
        }
        case RecordKind::Parameters: {
            terminal::ParamFields record;
            if (const QString wrong = FieldsFromJson(fields, terminal::kParamFields, record); !wrong.isEmpty())
                return Problem(400, wrong);
            refused = m_service.sendParamTo(id, record);
            break;
        }
    }
    if (refused) return Problem(422, QString::fromStdString(*refused));
    m_activity.sent(id, *kind);
    return Json(QJsonObject{{QStringLiteral("state"), QStringLiteral("waiting")}}, 202);
}

}  // namespace status
