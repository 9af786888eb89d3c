#include "status/console.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "common/cp1252.h"
#include "status/activity.h"
#include "status/console_application.h"
#include "status/metrics_controller.h"
#include "status/not_found_controller.h"
#include "status/status_controller.h"
#include "status/terminals_controller.h"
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
      m_settings(std::move(settings)),
      m_log(std::move(log)),
      m_authenticator(QByteArray::fromStdString(m_settings.token), Authenticator::Limits{}),
      m_application(std::make_unique<ConsoleApplication>(m_authenticator, m_settings.https())),
      m_notFound(std::make_unique<NotFoundController>(activity, store)),
      m_status(std::make_unique<StatusController>(service, activity, *m_notFound)),
      m_terminals(std::make_unique<TerminalsController>(service, activity)),
      m_metrics(std::make_unique<MetricsController>(service, activity)) {
    m_status->addRoutes(*m_application);
    m_metrics->addRoutes(*m_application);
    m_notFound->addRoutes(*m_application);
    m_terminals->addRoutes(*m_application);
}

Console::~Console() = default;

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
    Request asked{MethodOf(request),        request.url().path(),
                  QUrlQuery(request.url()), {},
                  request.body(),           request.remoteAddress().toString()};
    for (const auto& [name, value] : request.headers()) asked.headers.emplace_back(name, value);
    const Reply reply = m_application->answer(asked);
    QHttpServerResponse response(reply.type, reply.body, QHttpServerResponse::StatusCode(reply.status));
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Cache-Control", "no-store");
    // Not "no-referrer": under it a browser names the origin of a form's POST "null", and the login would be refused.
    response.setHeader("Referrer-Policy", "same-origin");
    for (const auto& [name, value] : reply.headers) response.setHeader(name, value);
    response.write(makeResponder(request, socket));
    return true;
}

void Console::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace status
