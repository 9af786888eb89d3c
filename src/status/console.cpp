#include "status/console.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpSocket>
#include <deque>
#include <memory>
#include <optional>

#include "common/cp1252.h"
#include "status/activity.h"
#include "status/console_application.h"
#include "status/console_listener.h"
#include "status/event_stream.h"
#include "status/metrics_controller.h"
#include "status/not_found_controller.h"
#include "status/prices_controller.h"
#include "status/status_controller.h"
#include "status/terminals_controller.h"
#include "status/tls_identity.h"
#include "terminal/service.h"

namespace status {
namespace {

Method MethodOf(const QHttpServerRequest& request) {
    switch (request.method()) {
        case QHttpServerRequest::Method::Get:
            return Method::Get;
        case QHttpServerRequest::Method::Post:
            return Method::Post;
        default:
            return Method::Other;
    }
}

constexpr const char* kClosing = "pelnorClosing";

// Whether the Connection header's list of options holds this one.
bool ConnectionOption(const QByteArray& connection, const char* option) {
    for (const QByteArray& given : connection.split(','))
        if (given.trimmed().compare(option, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// HTTP/1.1 keeps a connection unless told to close it; HTTP/1.0 closes it unless told to keep it.
bool ClosingAsked(const QByteArray& connection, bool http10) {
    return http10 ? !ConnectionOption(connection, "keep-alive") : ConnectionOption(connection, "close");
}

// Where the request's body ends must be beyond doubt: a proxy in front that reads it otherwise than we
// do would let a second request through inside the first. Qt's parser accepts both forms at once.
std::optional<QString> FramingProblem(const Request& request) {
    QByteArray length;
    bool chunked = false;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) chunked = true;
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
        if (!length.isNull() && value.trimmed() != length)
            return QStringLiteral("two different Content-Length headers");
        length = value.trimmed();
    }
    if (chunked && !length.isNull()) return QStringLiteral("both Content-Length and Transfer-Encoding");
    return std::nullopt;
}

void Send(const Reply& reply, QHttpServerResponder&& responder, bool close) {
    QHttpServerResponse response(reply.type, reply.body, QHttpServerResponse::StatusCode(reply.status));
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Cache-Control", "no-store");
    // Not "no-referrer": under it a browser names the origin of a form's POST "null", and the login would be refused.
    response.setHeader("Referrer-Policy", "same-origin");
    for (const auto& [name, value] : reply.headers) response.setHeader(name, value);
    if (close) response.setHeader("Connection", "close");
    response.write(std::move(responder));
}

// The answers a connection owes, in the order of its requests: HTTP/1.1 lets a client send the next
// request before the last answer came, and an answer that is ready later (a list from the store's
// worker) must not let a quicker one overtake it. Lives as long as the connection.
class Answers final : public QObject {
public:
    explicit Answers(QTcpSocket* socket) : QObject(socket), m_socket(socket) {}

    // A place in the line; the reply is set when it is ready.
    struct Place {
        QHttpServerResponder responder;
        std::optional<Reply> reply;
        bool close = false;
    };

    std::weak_ptr<Place> add(QHttpServerResponder&& responder, bool close) {
        return m_line.emplace_back(std::make_shared<Place>(Place{std::move(responder), std::nullopt, close}));
    }

    // Sends what is ready from the front of the line.
    void flush() {
        while (!m_line.empty() && m_line.front()->reply) {
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                m_line.clear();
                return;
            }
            const std::shared_ptr<Place> place = m_line.front();
            m_line.pop_front();
            Send(*place->reply, std::move(place->responder), place->close);
            if (place->close) {
                m_line.clear();
                m_socket->disconnectFromHost();  // after what is written has gone out
                return;
            }
        }
    }

    [[nodiscard]] bool owing() const { return !m_line.empty(); }

    static Answers& of(QTcpSocket* socket) {
        constexpr const char* kName = "pelnorAnswers";
        if (auto* found = qvariant_cast<QObject*>(socket->property(kName))) return *static_cast<Answers*>(found);
        auto* made = new Answers(socket);
        socket->setProperty(kName, QVariant::fromValue<QObject*>(made));
        return *made;
    }

private:
    QTcpSocket* m_socket;
    std::deque<std::shared_ptr<Place>> m_line;
};

}  // namespace

Console::Console(terminal::Service& service, Activity& activity, EventStream& events, NotFoundStore* store,
                 StatusSettings settings, std::function<void(const std::string&)> log, QObject* parent)
    : QAbstractHttpServer(parent),
      m_settings(std::move(settings)),
      m_events(events),
      m_log(std::move(log)),
      m_limitLog([this](const std::string& line) { m_log(common::Utf8ToCp1252(line).value_or(line)); }),
      m_authenticator(
          QByteArray::fromStdString(m_settings.token),
          Authenticator::Limits{.sessionIdle = m_settings.sessionIdle, .sessionLifetime = m_settings.sessionLifetime},
          std::chrono::steady_clock::now,
          [this](const std::string& kind, const std::string& line) { m_limitLog.bite(kind, line); }),
      m_application(std::make_unique<ConsoleApplication>(m_authenticator, m_settings.https())),
      m_notFound(std::make_unique<NotFoundController>(activity, store)),
      m_status(std::make_unique<StatusController>(service, activity, *m_notFound)),
      m_terminals(std::make_unique<TerminalsController>(service, activity)),
      m_metrics(std::make_unique<MetricsController>(service, activity, *m_notFound)),
      m_prices(std::make_unique<PricesController>(service, activity)) {
    m_status->addRoutes(*m_application);
    m_metrics->addRoutes(*m_application);
    m_notFound->addRoutes(*m_application);
    m_terminals->addRoutes(*m_application);
    m_prices->addRoutes(*m_application);
    m_application->route(Method::Get, QStringLiteral("/api/events"), [](const Request&, const QStringList&) {
        Reply reply;
        reply.eventStream = true;
        return reply;
    });
    m_events.start(service, activity, m_settings.idleTimeout);
    m_limitPeriod.setInterval(kLimitLogPeriod);
    connect(&m_limitPeriod, &QTimer::timeout, this, [this] { m_limitLog.flush("minute"); });
}

Console::~Console() = default;

bool Console::start() {
    if (m_settings.port == 0) return false;
    const auto say = [&](const std::string& line) { m_log(common::Utf8ToCp1252(line).value_or(line)); };
    const std::string where = m_settings.bindAddress + ":" + std::to_string(m_settings.port);
    if (const std::string refused = TokenRefusal(m_settings); !refused.empty()) {
        say("Web console not started: " + refused);
        return false;
    }
    std::optional<QSslConfiguration> tls;
    if (m_settings.https()) {
        const TlsIdentity identity = ReadTlsIdentity(m_settings.certificate, m_settings.key);
        if (!identity.configuration) {
            say("Web console not started: " + identity.error);
            return false;
        }
        tls = identity.configuration;
        m_status->watchCertificate(identity.expires, m_settings.certificateWarningDays);
        const std::string warning =
            CertificateWarning(identity.expires, QDateTime::currentDateTimeUtc(), m_settings.certificateWarningDays);
        if (!warning.empty()) say("Web console: the certificate " + m_settings.certificate.string() + " " + warning);
    }
    auto* listener = new ConsoleListener(m_settings, tls, kMaxRequest, m_limitLog, this);
    const QHostAddress address = m_settings.bindAddress == "localhost"
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(QString::fromStdString(m_settings.bindAddress));
    if (!listener->listen(address, m_settings.port)) {
        delete listener;
        say("Web console not started: cannot listen on " + where);
        return false;
    }
    bind(listener);
    m_port = listener->serverPort();
    m_limitPeriod.start();
    say(std::string("Web console on ") + (m_settings.https() ? "https://" : "http://") + where + "/");
    return true;
}

bool Console::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A connection refused below may still hold requests that arrived with it: none is answered.
    if (socket->property(kClosing).toBool()) return true;
    Request asked{MethodOf(request),        request.url().path(),
                  QUrlQuery(request.url()), {},
                  request.body(),           request.remoteAddress().toString()};
    for (const auto& [name, value] : request.headers()) asked.headers.emplace_back(name, value);
    const auto framing = FramingProblem(asked);
    Reply reply = framing ? Problem(400, *framing) : m_application->answer(asked);
    const bool close =
        framing || ClosingAsked(asked.header("Connection"), socket->property(ConsoleListener::kHttp10).toBool());
    // A connection refused here answers what it owes first, then nothing more.
    if (close) socket->setProperty(kClosing, true);
    Answers& answers = Answers::of(socket);
    if (reply.eventStream) {
        // The stream is the connection's last answer: one owed before it would land inside it.
        if (answers.owing())
            reply = Problem(409, QStringLiteral("the event stream is asked on a connection of its own"));
        else {
            startEventStream(socket);
            return true;
        }
    }
    const std::weak_ptr<Answers::Place> place = answers.add(makeResponder(request, socket), close);
    if (reply.later) {
        // The connection, and its line with it, may be gone by the time the reply is ready.
        auto later = std::move(reply.later);
        later([line = QPointer<QObject>(&answers), place](Reply ready) {
            const auto waiting = place.lock();
            if (line == nullptr || waiting == nullptr) return;
            ready.later = nullptr;
            waiting->reply = std::move(ready);
            static_cast<Answers*>(line.data())->flush();
        });
        return true;
    }
    place.lock()->reply = std::move(reply);
    answers.flush();
    return true;
}

void Console::startEventStream(QTcpSocket* socket) {
    // Nothing else is answered on this connection from now on: the stream is its last answer.
    socket->setProperty(kClosing, true);
    if (m_events.add(socket)) return;
    const QByteArray body = R"({"error":"too many event streams are open"})";
    socket->write(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nRetry-After: 5\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void Console::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace status
