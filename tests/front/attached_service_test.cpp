// The attached front end's reading of the service's event stream, against a stand-in service of the
// test's own on loopback that sends exactly the bytes a case gives: events cut anywhere, malformed data,
// an event without end, a refusal.
#include "front/attached_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "support/temp_dir.h"
#include "terminal/recorders.h"

namespace {

// Answers the one request of each connection with `head`, then writes each of `parts` on its own.
class StandInService final {
public:
    // Listens on a free loopback port chosen by the system. A connection is answered once a blank
    // line ends its request headers. Each part is flushed on its own so the client can get it in a
    // separate read. m_request is kept across connections, so a later connection is answered as
    // soon as it sends anything.
    StandInService() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n")) return;
                socket->write(head);
                for (const QByteArray& part : parts) {
                    socket->write(part);
                    socket->flush();
                }
                if (closeAfter) socket->disconnectFromHost();
            });
        });
    }
    // The URL the front end is given, carrying the port chosen at listen time.
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }

    // By default a successful event stream; a test may replace it with a refusal, body included.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
    std::vector<QByteArray> parts;
    // When false the socket stays open after the parts, so only the client can end the stream.
    bool closeAfter = false;
    // Counts accepted connections, which shows when the client has tried again.
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_request;
};

// The client and this service both run on this thread's event loop, so the loop must be spun for
// either to make progress. Returns false if the condition still fails after the given time,
// checking about every 10 ms.
bool Pump(const std::function<bool()>& condition, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// True when any line contains the text as a substring.
bool Holds(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A full state event with one terminal, a price summary and one log line; the empty line closes
// the event.
const QByteArray kState =
    R"(event: state
data: {"currency":"R$","indicators":["idle","waiting","idle","idle","idle"],"lastLoad":null,"listening":true,)"
    R"("loadRunning":false,"log":["first line"],"logCount":1,"instance":"a",)"
    R"("prices":{"generation":1,"gridRows":3,"loaded":true,"rows":2},)"
    R"("terminals":[{"id":2,"name":"Caixa1","row":"127.0.0.1:2"}]}

)";

class AttachedStream : public ::testing::Test {
protected:
    void attach() {
        front = std::make_unique<front::AttachedService>(front::ServiceAddress{service.url(), ""}, view, progress,
                                                         prompt, dir.path());
        front->startUp();
    }

    testsupport::TempDir dir;
    StandInService service;
    testsupport::RecordingView view;
    testsupport::NullProgress progress;
    testsupport::ScriptedPrompt prompt;
    std::unique_ptr<front::AttachedService> front;
};

TEST_F(AttachedStream, EventsCutAnywhereArriveWhole) {
    const QByteArray stream = kState + "event: log\ndata: {\"line\":\"Pre\\u00e7o ok\",\"number\":2}\n\n";
    // One byte per part puts a cut at every point of the stream, inside field names, inside the
    // JSON escape and between events.
    for (qsizetype i = 0; i < stream.size(); ++i) service.parts.push_back(stream.mid(i, 1));
    attach();
    ASSERT_TRUE(Pump([&] { return Holds(view.log, "Pre"); })) << ::testing::PrintToString(view.log);
    EXPECT_EQ(view.log.back(), "Pre\xE7o ok");  // code page 1252, as the window shows the core's lines
    EXPECT_TRUE(Holds(view.log, "first line"));
    // The terminal's row text comes from kState's terminals list, and it is selected as the only
    // row.
    EXPECT_EQ(view.rows, std::vector<std::string>{"127.0.0.1:2"});
    EXPECT_EQ(view.selectedRow, 0);
    EXPECT_EQ(front->terminalName(2), "Caixa1");
    // The only entry of kState's indicators that is not idle.
    EXPECT_EQ(front->indicator(terminal::Indicator::UpdateConfigSent), terminal::IndicatorState::Waiting);
    EXPECT_EQ(front->prices().rowCount(), 3);
    EXPECT_TRUE(front->reachable());
}

TEST_F(AttachedStream, WhatItCannotReadItLeavesAndGoesOn) {
    // An indicator number out of range, an indicator without state, broken JSON, terminal entries
    // of the wrong shape, price fields that are negative or not numbers, an unknown event name and
    // a comment. The log line after them proves reading went on.
    service.parts = {kState,
                     "event: indicator\ndata: {\"indicator\":99,\"state\":\"confirmed\"}\n\n",
                     "event: indicator\ndata: {\"indicator\":-1}\n\n",
                     "event: log\ndata: {not json\n\n",
                     "event: terminals\ndata: {\"terminals\":[7,null,{\"row\":5}]}\n\n",
                     "event: prices\ndata: {\"rows\":-5,\"gridRows\":\"many\",\"generation\":2}\n\n",
                     "event: somethingNew\ndata: {}\n\n",
                     ": a comment\n\n",
                     "event: log\ndata: {\"line\":\"still here\",\"number\":3}\n\n"};
    attach();
    ASSERT_TRUE(Pump([&] { return Holds(view.log, "still here"); })) << ::testing::PrintToString(view.log);
    // The prices event with generation 2 leaves no rows, although kState announced three grid
    // rows.
    EXPECT_EQ(front->prices().rowCount(), 0);
    EXPECT_EQ(front->terminalAt(0), -1);  // a row without an id names no terminal
    // Neither faulty indicator event changed this indicator.
    EXPECT_EQ(front->indicator(terminal::Indicator::ParametersSent), terminal::IndicatorState::Idle);
}

TEST_F(AttachedStream, AnEventWithoutEndIsDroppedAndTheServiceAskedAgain) {
    // 9 MiB with no closing quote and no blank line, so the event never ends; the service keeps
    // the socket open, and only the client's limit stops it.
    service.parts = {kState, "event: log\ndata: {\"line\":\"" + QByteArray(9 * 1024 * 1024, 'x')};
    attach();
    EXPECT_TRUE(Pump([&] { return Holds(view.log, "an event of more than 8 MiB"); }, 20000)) << view.log.size();
    // Dropping the stream counts as losing the service.
    EXPECT_FALSE(front->reachable());
    EXPECT_TRUE(Pump([&] { return service.connections >= 2; }, 5000));  // tried again after a while
}

TEST_F(AttachedStream, ARefusalSaysWhatToDoAboutTheToken) {
    // A refusal with a two-byte JSON body, after which the service closes the connection.
    service.head = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    service.closeAfter = true;
    attach();
    EXPECT_TRUE(Pump([&] { return Holds(view.log, "HTTP 401: the service asks for a token"); }))
        << ::testing::PrintToString(view.log);
    EXPECT_FALSE(front->reachable());
}

}  // namespace

// The QCoreApplication must exist before any Qt socket, timer or processEvents call in the tests.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
