/*
 * Tests termlib::Server through TestServer, which runs a server on a loopback port and keeps its
 * log lines, with sim::TerminalClient or raw sockets acting as terminals. Terminals say hello and
 * get an id and a slot. They send queries, records and responses, which the server queues per kind
 * in its inbox, and they receive answers and records the test sends through server(). Hand-built
 * frames (a 4-byte length, a kind byte and a body) check that malformed input closes only the
 * offending connection. Further tests cover fairness between terminals, per-terminal and
 * per-address limits, log budgets and escaping, bind addresses, start and stop.
 */
#include "termlib/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "sim/terminal_client.h"
#include "support/test_server.h"

namespace {

using namespace termlib;
using namespace termlib::wire;
using namespace termlib_test;
using sim::TerminalClient;

constexpr auto kWait = 5s;

// The length is written as four bytes, least significant first: 5000 becomes 0x88 0x13 0x00 0x00.
std::string header(uint32_t length) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    return out;
}

// The length counts the kind byte as well, so a one-byte body gives a header of 2.
std::string frameOf(uint8_t kind, const std::string& body) {
    return header(static_cast<uint32_t>(body.size() + 1)) + static_cast<char>(kind) + body;
}

// Builds a record of the exact size for its kind, filled with fill, with the id in its first four
// bytes in host order and a NUL as the last byte.
std::string recordBytes(RecordKind kind, int32_t id, char fill) {
    std::string bytes(RecordSize(kind), fill);
    std::memcpy(bytes.data(), &id, sizeof id);
    bytes.back() = '\0';
    return bytes;
}

// The query travels through the server's queue and the answer back to the same terminal.
void expectRoundTrip(TestServer& server, TerminalClient& client, const std::string& code) {
    // Proves the server still serves this client: the query must arrive tagged with the client's
    // id, and the answer must come back to it with the description intact.
    client.send(Query{code});
    std::optional<QueryItem> query;
    ASSERT_TRUE(eventually([&] { return (query = server.inbox().takeQuery()).has_value(); }));
    EXPECT_EQ(query->terminalId, client.terminalId());
    EXPECT_EQ(query->code, code);
    server.server().sendAnswer(query->terminalId, "desc " + code, "R$ 1,00");
    const auto answer = client.receive(kWait);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(std::holds_alternative<Answer>(*answer));
    EXPECT_EQ(std::get<Answer>(*answer).description, "desc " + code);
}

class ServerTest : public ::testing::Test {
protected:
    // Returns a terminal that has said hello and been welcomed. Each test gets its own TestServer
    // from the member below.
    std::unique_ptr<TerminalClient> openTerminal(const std::string& name = "T") {
        auto client = std::make_unique<TerminalClient>();
        client->open("127.0.0.1", server.port(), name, kWait);
        return client;
    }
    TestServer server{};
};

TEST_F(ServerTest, WelcomesTerminalsWithDistinctIdsAndListsThemWithTheirAddress) {
    auto a = openTerminal("A");
    auto b = openTerminal("B");
    EXPECT_NE(a->terminalId(), 0);
    EXPECT_NE(b->terminalId(), 0);
    EXPECT_NE(a->terminalId(), b->terminalId());
    // The welcome tells the terminal the server's idle timeout, here the unconfigured 60000 ms.
    EXPECT_EQ(a->idleTimeoutMs(), 60000u);

    int32_t count = 0;
    // Slots fill in connection order and hold addresses in network byte order; unused slots keep
    // id 0.
    const auto slots = server.inbox().terminals(count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(slots[0].id, a->terminalId());
    EXPECT_EQ(slots[1].id, b->terminalId());
    EXPECT_EQ(slots[0].address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(slots[2].id, 0);
    // waitForLog returns a log line that matches the given fragments, or an empty string when none
    // appears.
    EXPECT_FALSE(server.waitForLog({"\"A\"", "connected as id " + std::to_string(a->terminalId())}).empty());
}

TEST_F(ServerTest, AnswersReachTheTerminalThatAskedWithItsBytesAndLength) {
    auto a = openTerminal();
    auto b = openTerminal();
    const std::string code = "P\xE3o 007 ";  // code page 1252 and a trailing blank travel unchanged
    b->send(Query{code});
    std::optional<QueryItem> query;
    ASSERT_TRUE(eventually([&] { return (query = server.inbox().takeQuery()).has_value(); }));
    EXPECT_EQ(query->terminalId, b->terminalId());
    EXPECT_EQ(query->code, code);

    // A 150-byte price is cut to 100 on the wire. Terminal a asked nothing, so it must get nothing
    // within 50 ms.
    server.server().sendAnswer(query->terminalId, "Caf\xE9", std::string(150, '9'));
    const auto answer = b->receive(kWait);
    ASSERT_TRUE(answer && std::holds_alternative<Answer>(*answer));
    EXPECT_EQ(std::get<Answer>(*answer).description, "Caf\xE9");
    EXPECT_EQ(std::get<Answer>(*answer).price, std::string(100, '9'));  // cut to the wire's limit
    EXPECT_FALSE(a->receive(50ms).has_value());
}

TEST_F(ServerTest, AnswersAKeepAliveWithAKeepAlive) {
    auto a = openTerminal();
    a->send(KeepAlive{});
    const auto reply = a->receive(kWait);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(std::holds_alternative<KeepAlive>(*reply));
}

TEST_F(ServerTest, QueuesQueriesInArrivalOrder) {
    auto a = openTerminal();
    for (const char* code : {"1", "22", "333"}) a->send(Query{code});
    std::vector<std::string> codes;
    ASSERT_TRUE(eventually([&] {
        while (auto q = server.inbox().takeQuery()) codes.push_back(q->code);
        return codes.size() == 3;
    }));
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "22", "333"}));
}

class RecordExchange : public ServerTest, public ::testing::WithParamInterface<RecordKind> {};

TEST_P(RecordExchange, RequestReceiveAndSendReachTheRightTerminal) {
    const RecordKind kind = GetParam();
    auto other = openTerminal("other");
    auto client = openTerminal("target");

    // other connects first, so a record delivered to the wrong terminal would show up there.
    server.server().requestRecord(client->terminalId(), kind);
    const auto request = client->receive(kWait);
    ASSERT_TRUE(request && std::holds_alternative<RecordRequest>(*request));
    EXPECT_EQ(std::get<RecordRequest>(*request).kind, kind);

    // Whatever id the terminal writes, the queued record names the terminal that sent it.
    const std::string sent = recordBytes(kind, 0, 'r');
    client->send(Record{kind, sent});
    std::optional<RecordItem> received;
    ASSERT_TRUE(eventually([&] { return (received = server.inbox().takeRecord(kind)).has_value(); }));
    EXPECT_EQ(received->terminalId, client->terminalId());
    // Only the first four bytes change: the server writes the sender's id there, replacing the 0
    // the terminal sent.
    EXPECT_EQ(received->bytes.substr(4), sent.substr(4));
    int32_t id = 0;
    std::memcpy(&id, received->bytes.data(), 4);
    EXPECT_EQ(id, client->terminalId());

    const std::string outgoing = recordBytes(kind, client->terminalId(), 's');
    // sendRecord takes no terminal; the id in the record's first four bytes chooses the receiver,
    // so other must stay silent.
    server.server().sendRecord(kind, outgoing);
    const auto record = client->receive(kWait);
    ASSERT_TRUE(record && std::holds_alternative<Record>(*record));
    EXPECT_EQ(std::get<Record>(*record).kind, kind);
    EXPECT_EQ(std::get<Record>(*record).bytes, outgoing);
    EXPECT_FALSE(other->receive(50ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordExchange,
                         ::testing::Values(RecordKind::Param, RecordKind::UpdConfig, RecordKind::Config),
                         [](const auto& info) { return std::string(RecordName(info.param)); });

TEST_F(ServerTest, AStatusAlwaysFollowsIts390WhileOtherTerminalsRespond) {
    auto a = openTerminal();
    auto b = openTerminal();
    // Within what one terminal may have waiting: each pair counts two.
    constexpr int kEach = int(termlib::Inbox::kWaitingPerTerminal / 2);
    std::string burstA, burstB;
    for (int i = 0; i < kEach; ++i) {
        // Terminal a sends kEach pairs, each a 390 with statuses 0, 1, 2 and so on, while b
        // concurrently sends 388s that mix with them in the inbox.
        burstA += Encode(Response{390, i});
        burstB += Encode(Response{388, 0});
    }
    std::thread sender([&] { b->sendBytes(burstB); });
    a->sendBytes(burstA);
    sender.join();

    std::vector<ResponseItem> responses;
    ASSERT_TRUE(eventually([&] {
        while (auto r = server.inbox().takeResponse()) responses.push_back(*r);
        // a's 2 * kEach items plus b's kEach.
        return responses.size() == 3 * kEach;
    }));
    int next = 0;
    // Every 390 must be followed at once by a's status, with the statuses in the order sent; ++i
    // steps over the status just checked.
    for (std::size_t i = 0; i < responses.size(); ++i) {
        if (responses[i].code != 390) continue;
        ASSERT_LT(i + 1, responses.size());
        EXPECT_EQ(responses[i + 1].terminalId, a->terminalId());
        EXPECT_EQ(responses[i + 1].code, next++);
        ++i;
    }
    EXPECT_EQ(next, kEach);
}

TEST_F(ServerTest, DisconnectFreesTheSlotAndTheIdIsNotReusedAtOnce) {
    auto a = openTerminal();
    const int32_t first = a->terminalId();
    a->close();
    // listed() reaching 0 shows the slot was freed, so b lands in slot 0 again, though with a new
    // id.
    ASSERT_TRUE(eventually([&] { return server.listed() == 0; }));
    auto b = openTerminal();
    int32_t count = 0;
    const auto slots = server.inbox().terminals(count);
    EXPECT_EQ(slots[0].id, b->terminalId());
    EXPECT_NE(b->terminalId(), first);
}

TEST_F(ServerTest, SendingToATerminalThatIsGoneIsNoError) {
    auto a = openTerminal();
    const int32_t gone = a->terminalId();
    a->close();
    ASSERT_TRUE(eventually([&] { return server.listed() == 0; }));
    // A vanished id, a record addressed to it and an id never handed out are all ignored; the
    // round trip then shows the server carries on.
    server.server().sendAnswer(gone, "x", "y");
    server.server().requestRecord(gone, RecordKind::Config);
    server.server().sendRecord(RecordKind::Param, recordBytes(RecordKind::Param, gone, 0));
    server.server().sendAnswer(12345, "x", "y");
    auto b = openTerminal();
    expectRoundTrip(server, *b, "still serving");
}

// Bad input: each closes only the offending connection, with a log line naming its address.
struct BadInput {
    // helloFirst chooses between a terminal welcomed first and a bare connection; logged is a
    // fragment the log line must contain besides the peer's address.
    const char* name;
    bool helloFirst;
    std::string bytes;
    const char* logged;
};

// Names the case in test listings (and so in ctest's test names).
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class BadInputs : public ServerTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, CloseOnlyTheOffenderAndAreLogged) {
    // The healthy terminal must outlive the offender and still be served afterwards.
    auto healthy = openTerminal("healthy");
    TerminalClient offender;
    if (GetParam().helloFirst) {
        offender.open("127.0.0.1", server.port(), "offender", kWait);
    } else {
        offender.connect("127.0.0.1", server.port(), kWait);
    }
    offender.sendBytes(GetParam().bytes);

    std::optional<CloseReason> notice;
    // The offender is told why before it is closed, with the reason ProtocolError.
    EXPECT_TRUE(offender.waitClosed(kWait, &notice));
    EXPECT_EQ(notice, CloseReason::ProtocolError);
    // The log line names the offender by its address and local port.
    const std::string line =
        server.waitForLog({"127.0.0.1:" + std::to_string(offender.localPort()), GetParam().logged});
    EXPECT_FALSE(line.empty()) << "no log line with " << GetParam().logged;
    EXPECT_TRUE(eventually([&] { return server.listed() == 1; }));
    expectRoundTrip(server, *healthy, "789");
}

// Record sizes are checked per kind: 7 bytes for Param, and the Config and UpdConfig sizes
// swapped, so a check against the wrong kind's size would fail. The over-the-limit header
// announces 5000 bytes but only 64 follow, so the refusal comes from the header alone. A code of
// 1023 characters plus its NUL is over the limit. QueryBeforeHello and WrongProtocolVersion use a
// bare connection.
const BadInput kBadInputs[] = {
    {"FrameOverTheLimit", true, header(5000) + std::string(64, 'x'), "over the limit"},
    {"FrameWithoutKind", true, header(0), "without a kind"},
    {"UnknownKind", true, frameOf(0x55, "x"), "unknown kind 85"},
    {"ParamRecordOfWrongSize", true, frameOf(0x06, std::string(7, '\0')), "expected 6"},
    {"UpdConfigRecordOfWrongSize", true, frameOf(0x07, std::string(159, '\0')), "expected 214"},
    {"ConfigRecordOfWrongSize", true, frameOf(0x08, std::string(214, '\0')), "expected 159"},
    {"CodeWithoutNul", true, frameOf(0x03, "7891234567890"), "without NUL"},
    {"CodeOverTheLimit", true, frameOf(0x03, std::string(1023, '7') + '\0'), "over the limit"},
    {"QueryBeforeHello", false, frameOf(0x03, std::string("1\0", 2)), "before its hello"},
    {"WrongProtocolVersion", false, frameOf(0x01, std::string("\x02\x00T\x00", 4)), "protocol version 2"},
    {"SecondHello", true, frameOf(0x01, std::string("\x01\x00T\x00", 4)), "sent a second hello"},
    {"AnswerFromATerminal", true, frameOf(0x04, std::string("a\0b\0", 4)), "only a server sends"},
};

INSTANTIATE_TEST_SUITE_P(Frames, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerIdle, APeerThatSendsNothingIsDroppedAfterTheIdleTimeout) {
    ServerConfig config;
    // A 200 ms idle timeout, which terminals also learn from their welcome.
    config.idleTimeout = 200ms;
    TestServer server(config);
    auto healthy = std::make_unique<TerminalClient>();
    healthy->open("127.0.0.1", server.port(), "healthy", kWait);
    EXPECT_EQ(healthy->idleTimeoutMs(), 200u);

    TerminalClient silent;
    // A peer that connects and never says hello is closed with the reason IdleTimeout and logged
    // by its address.
    silent.connect("127.0.0.1", server.port(), kWait);
    std::optional<CloseReason> notice;
    EXPECT_TRUE(silent.waitClosed(kWait, &notice));
    EXPECT_EQ(notice, CloseReason::IdleTimeout);
    EXPECT_FALSE(
        server.waitForLog({"127.0.0.1:" + std::to_string(silent.localPort()), "said no hello for 200 ms"}).empty());
}

TEST(ServerIdle, APeerWithoutHelloLosesItsPlaceEvenWhenIdleTerminalsStay) {
    ServerConfig config;
    // With idleTimeout 0 and a 200 ms hello timeout, the hello deadline alone must free the only
    // place that maxTerminals 1 allows.
    config.idleTimeout = 0ms;
    config.helloTimeout = 200ms;
    config.maxTerminals = 1;
    TestServer server(config);
    TerminalClient silent;
    silent.connect("127.0.0.1", server.port(), kWait);
    std::optional<CloseReason> notice;
    EXPECT_TRUE(silent.waitClosed(kWait, &notice));
    EXPECT_EQ(notice, CloseReason::IdleTimeout);
    silent.close();
    TerminalClient real;  // the place is free again
    // Retries, because the server frees the place asynchronously after the close.
    EXPECT_TRUE(eventually([&] {
        try {
            real.open("127.0.0.1", server.port(), "real", kWait);
            return true;
        } catch (const sim::ClientError&) {
            return false;
        }
    }));
}

TEST(ServerFairness, AFloodingTerminalCannotCrowdOutTheOthers) {
    TestServer server;
    TerminalClient flooder, honest;
    flooder.open("127.0.0.1", server.port(), "flooder", kWait);
    honest.open("127.0.0.1", server.port(), "honest", kWait);
    std::string burst;
    // 2000 queries, far more than kWaitingPerTerminal; the excess is dropped.
    for (int i = 0; i < 2000; ++i) burst += Encode(Query{"flood"});
    flooder.sendBytes(burst);
    // The server reads a connection's frames in order: its reply to a keep-alive sent after the burst
    // means the whole burst has been taken in (and mostly dropped).
    flooder.send(KeepAlive{});
    bool alive = false;
    while (!alive) {
        const auto message = flooder.receive(kWait);
        ASSERT_TRUE(message.has_value());
        alive = std::holds_alternative<KeepAlive>(*message);
    }
    honest.send(Query{"LEGIT"});
    std::vector<std::string> taken;
    EXPECT_TRUE(eventually([&] {
        while (auto q = server.inbox().takeQuery()) taken.push_back(q->code);
        return std::find(taken.begin(), taken.end(), "LEGIT") != taken.end();
    }));
    // At most the flooder's kWaitingPerTerminal queries plus LEGIT reached the queue.
    EXPECT_LE(taken.size(), termlib::Inbox::kWaitingPerTerminal + 1);
    flooder.close();
    // The close brings a total of the drops; exactly one line names a dropped query, so the rest
    // were counted, not logged one by one.
    EXPECT_FALSE(server.waitForLog({"items dropped in all"}).empty());
    std::size_t dropLines = 0;
    for (const auto& line : server.logLines()) dropLines += line.find("query dropped") != std::string::npos;
    EXPECT_EQ(dropLines, 1u);
}

// Sends a keep-alive and waits for the server's reply: everything sent before it has been taken in.
void inSync(TerminalClient& client) {
    // Messages other than the keep-alive reply are skipped; a missing reply within kWait fails the
    // test.
    client.send(KeepAlive{});
    for (;;) {
        const auto message = client.receive(kWait);
        ASSERT_TRUE(message.has_value());
        if (std::holds_alternative<KeepAlive>(*message)) return;
    }
}

TEST(ServerFairness, AQuietTerminalsQueryComesOutBetweenTheFloodersOwn) {
    TestServer server;
    TerminalClient flooder, quiet;
    flooder.open("127.0.0.1", server.port(), "flooder", kWait);
    quiet.open("127.0.0.1", server.port(), "quiet", kWait);
    std::string burst;
    // 40 queries, so only the first kWaitingPerTerminal of them stay waiting.
    for (int i = 0; i < 40; ++i) burst += Encode(Query{"flood " + std::to_string(i)});
    flooder.sendBytes(burst);
    inSync(flooder);
    quiet.send(Query{"LEGIT"});
    inSync(quiet);

    std::vector<std::string> taken;
    while (auto q = server.inbox().takeQuery()) taken.push_back(q->code);
    // The flooder's first query comes out first, then the quiet terminal's query, then the rest of
    // the kept flood in order: flood 1, flood 2 and so on.
    ASSERT_EQ(taken.size(), termlib::Inbox::kWaitingPerTerminal + 1);
    EXPECT_EQ(taken[0], "flood 0");
    EXPECT_EQ(taken[1], "LEGIT");  // not behind the flood
    for (std::size_t i = 2; i < taken.size(); ++i) EXPECT_EQ(taken[i], "flood " + std::to_string(i - 1));
}

TEST(ServerLifetime, AGoneTerminalsWaitingItemsGoWithIt) {
    TestServer server;
    TerminalClient leaving, staying;
    leaving.open("127.0.0.1", server.port(), "leaving", kWait);
    staying.open("127.0.0.1", server.port(), "staying", kWait);
    // Five queries, a Param record, and a 390 with its status all wait in the inbox before the
    // leaving terminal closes.
    for (int i = 0; i < 5; ++i) leaving.send(Query{"gone " + std::to_string(i)});
    leaving.send(Record{RecordKind::Param, recordBytes(RecordKind::Param, 0, 'p')});
    leaving.send(Response{390, 1});
    inSync(leaving);
    staying.send(Query{"stays"});
    inSync(staying);
    leaving.close();
    ASSERT_TRUE(eventually([&] { return server.listed() == 1; }));
    // Waiting for the disconnect line shows the server has finished with the connection before the
    // inbox is checked.
    ASSERT_FALSE(server.waitForLog({"disconnected"}).empty());

    // Only the staying terminal's query is left; every item of the leaving one was removed.
    const auto query = server.inbox().takeQuery();
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(query->code, "stays");
    EXPECT_FALSE(server.inbox().takeQuery().has_value());
    EXPECT_FALSE(server.inbox().takeRecord(RecordKind::Param).has_value());
    EXPECT_FALSE(server.inbox().takeResponse().has_value());
}

// A connection the server closes for a bad frame takes its waiting items with it at once, not when the
// peer is finally gone (up to the close's grace time later): nothing of it is handed out or keeps the
// query descriptor readable meanwhile. The offender here keeps its socket open after the notice.
TEST(ServerLifetime, AConnectionClosedForABadFrameTakesItsWaitingItemsAtOnce) {
    TestServer server;
    TerminalClient offender;
    offender.open("127.0.0.1", server.port(), "offender", kWait);
    for (int i = 0; i < 5; ++i) offender.send(Query{"left " + std::to_string(i)});
    offender.send(Record{RecordKind::Param, recordBytes(RecordKind::Param, 0, 'p')});
    offender.send(Response{390, 1});
    inSync(offender);
    // Polls the inbox's query descriptor without waiting; it is readable while any query is
    // queued.
    const auto queryWaits = [&] {
        pollfd ready{server.inbox().queryReadyDescriptor(), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    };
    ASSERT_TRUE(queryWaits());

    // Four zero bytes: a frame length of 0, and so no kind byte.
    offender.sendBytes(header(0));  // a frame without a kind
    std::optional<CloseReason> notice;
    ASSERT_TRUE(offender.waitClosed(kWait, &notice));
    EXPECT_EQ(notice, CloseReason::ProtocolError);
    // Right after the notice, with the offender's socket still open, the descriptor is quiet and
    // none of its items remain.
    EXPECT_FALSE(queryWaits());
    EXPECT_FALSE(server.inbox().takeQuery().has_value());
    EXPECT_FALSE(server.inbox().takeRecord(RecordKind::Param).has_value());
    EXPECT_FALSE(server.inbox().takeResponse().has_value());
}

// Plain sockets: 1022 TerminalClients would each carry an event loop of their own.
class RawSocket final {
public:
    // sayHello false: a peer that connects and says nothing.
    explicit RawSocket(uint16_t port, bool sayHello = true) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        // Connects to the loopback port and, unless sayHello is false, sends one encoded hello.
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
        if (!sayHello) return;
        const std::string hello = Encode(Hello{kProtocolVersion, "raw"});
        if (::send(m_fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
            throw std::runtime_error("send failed");
    }
    // Destruction closes the connection, which is how tests below free a place at the server.
    ~RawSocket() { ::close(m_fd); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

private:
    int m_fd;
};

TEST(ServerLimit, OneAddressMayKeepOnlyAFewConnectionsWaitingForTheirHello) {
    ServerConfig config;
    // At most 3 connections from one address may wait for their hello at once.
    config.awaitingHelloPerAddress = 3;
    TestServer server(config);
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawSocket>(server.port(), false));
    // The three are in once a terminal that says hello is refused after them.
    TerminalClient refused;
    // The silent sockets count only once the server has accepted them, so opening is retried until
    // a refusal says no free place. An open that still succeeds is closed and tried again.
    ASSERT_TRUE(eventually([&] {
        try {
            refused.open("127.0.0.1", server.port(), "late", 1s);
            refused.close();
            return false;
        } catch (const sim::ClientError& e) {
            return std::string(e.what()).find("no free terminal place") != std::string::npos;
        }
    }));
    EXPECT_FALSE(server.waitForLog({"refused, 3 connections from this address have not said hello yet"}).empty());
    // Silent connections are never listed.
    EXPECT_EQ(server.listed(), 0);

    silent.pop_back();  // one place for a hello frees up
    TerminalClient terminal;
    // Retried until the server has noticed the freed connection.
    EXPECT_TRUE(eventually([&] {
        try {
            terminal.open("127.0.0.1", server.port(), "real", 1s);
            return true;
        } catch (const sim::ClientError&) {
            return false;
        }
    }));
    // Said hello: it no longer counts, so another one fits beside the two silent ones.
    TerminalClient another;
    EXPECT_NO_THROW(another.open("127.0.0.1", server.port(), "another", kWait));
}

TEST(ServerLog, RefusalsBeyondTheBudgetAreSummedUpNotLoggedOneByOne) {
    ServerConfig config;
    config.maxTerminals = 1;
    TestServer server(config);
    TerminalClient inside;
    inside.open("127.0.0.1", server.port(), "inside", kWait);
    // inside fills the single place, so every one of the 30 attempts is refused. kBudget of them
    // are logged one by one and the rest are counted.
    constexpr int kAttempts = 30;
    for (int i = 0; i < kAttempts; ++i) {
        TerminalClient refused;
        EXPECT_THROW(refused.open("127.0.0.1", server.port(), "x", kWait), sim::ClientError);
    }
    server.server().stop();  // writes what is still counted
    std::size_t refusals = 0;
    std::string summary;
    for (const auto& line : server.logLines()) {
        if (line.find("refused, all 1 terminal places are taken") != std::string::npos) ++refusals;
        if (line.find("more connections refused") != std::string::npos) summary = line;
    }
    EXPECT_EQ(refusals, termlib::LogLimiter::kBudget);
    // The kAttempts − kBudget refusals beyond the budget end up in the one summary line.
    EXPECT_EQ(summary, std::to_string(kAttempts - termlib::LogLimiter::kBudget) +
                           " more connections refused in the last 10 s, not logged one by one");
}

TEST(ServerLog, ATerminalNameCannotStartALogLine) {
    TestServer server;
    TerminalClient terminal;
    // The newline in the name would start a forged log line; it must be escaped to \x0A inside the
    // quotes.
    terminal.open("127.0.0.1", server.port(), "x\nqx730pel: FORGED", kWait);
    EXPECT_FALSE(server.waitForLog({"terminal \"x\\x0Aqx730pel: FORGED\" connected"}).empty());
    // No log line may contain a raw newline.
    for (const auto& line : server.logLines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST(ServerLog, ANameIsShownInUtf8WithQuoteAndBackslashEscaped) {
    TestServer server;
    TerminalClient terminal;
    // The name follows the same rules as LogText: quote and backslash are escaped, and other bytes
    // are shown in UTF-8 or as an escape.
    terminal.open("127.0.0.1", server.port(), "Balc\xE3o \"1\"\\\x81\x80", kWait);
    EXPECT_FALSE(server.waitForLog({"terminal \"Balc\xC3\xA3o \\\"1\\\"\\\\\\x81\xE2\x82\xAC\" connected"}).empty());
}

TEST_F(ServerTest, APeerThatLeavesMidFrameIsLoggedAndItsSlotFreed) {
    auto healthy = openTerminal("healthy");
    auto leaver = openTerminal("leaver");
    const uint16_t port = leaver->localPort();
    ASSERT_EQ(server.listed(), 2);
    const std::string frame = Encode(Query{"7891234567890"});
    // 7 bytes are the 4-byte length, the kind and two characters of the code, so the frame is cut
    // short.
    leaver->sendBytes(frame.substr(0, 7));
    leaver->close();
    EXPECT_FALSE(server.waitForLog({"127.0.0.1:" + std::to_string(port), "in the middle of a frame"}).empty());
    EXPECT_TRUE(eventually([&] { return server.listed() == 1; }));
    // The half-received query is never queued.
    EXPECT_FALSE(server.inbox().takeQuery().has_value());
    expectRoundTrip(server, *healthy, "1");
}

TEST(ServerLimit, RefusesTheConnectionBeyondMaxTerminalsPolitely) {
    ServerConfig config;
    config.maxTerminals = 2;
    TestServer server(config);
    TerminalClient a, b, c;
    a.open("127.0.0.1", server.port(), "a", kWait);
    b.open("127.0.0.1", server.port(), "b", kWait);
    // The third terminal is refused with a message the client raises as ClientError.
    try {
        c.open("127.0.0.1", server.port(), "c", kWait);
        FAIL() << "a third terminal got in";
    } catch (const sim::ClientError& e) {
        EXPECT_NE(std::string(e.what()).find("no free terminal place"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(server.waitForLog({"refused, all 2 terminal places are taken"}).empty());
    // Closing a frees a place, so d gets in.
    a.close();
    ASSERT_TRUE(eventually([&] { return server.listed() == 1; }));
    TerminalClient d;
    EXPECT_NO_THROW(d.open("127.0.0.1", server.port(), "d", kWait));
}

TEST(ServerLimit, ListsAtMost1022TerminalsInSlots0To1021AndRefusesThe1023rd) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The 1022 test sockets and the server's 1022 accepted ones need over 2044 descriptors, hence
    // 2200. The soft limit is raised to the hard one when that is enough; otherwise the test is
    // skipped.
    if (limit.rlim_cur < 2200 && limit.rlim_max >= 2200) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 2200) GTEST_SKIP() << "needs 2200 file descriptors, the hard limit is " << limit.rlim_max;

    ServerConfig config;
    config.awaitingHelloPerAddress = 2000;  // every socket here comes from one address at full speed
    TestServer server(config);
    std::vector<std::unique_ptr<RawSocket>> terminals;
    // RawSocket avoids one TerminalClient per terminal; each socket says hello, so all 1022 get
    // listed.
    for (int i = 0; i < 1022; ++i) terminals.push_back(std::make_unique<RawSocket>(server.port()));
    // The longer 20 s wait covers accepting 1022 connections.
    ASSERT_TRUE(eventually([&] { return server.listed() == 1022; }, 20s));

    TerminalClient extra;
    EXPECT_THROW(extra.open("127.0.0.1", server.port(), "extra", kWait), sim::ClientError);
    int32_t count = 0;
    const auto slots = server.inbox().terminals(count);
    EXPECT_EQ(count, 1022);
    for (std::size_t i = 0; i < 1022; ++i) EXPECT_NE(slots[i].id, 0) << i;
    // Slots 1022 and 1023 exist but stay empty, because the table has more entries than places.
    EXPECT_EQ(slots[1022].id, 0);
    EXPECT_EQ(slots[1023].id, 0);
    EXPECT_FALSE(server.waitForLog({"refused, all 1022 terminal places are taken"}).empty());
}

TEST(ServerStart, ReportsAPortThatIsTakenAndABadAddress) {
    TestServer first;
    ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = first.port();
    Server second(config);
    // A second Server bound to first's port fails to start, with the address and port in its
    // error.
    const auto taken = second.start();
    EXPECT_FALSE(taken.ok);
    EXPECT_NE(taken.error.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
        << taken.error;

    // Out-of-range octets, a misspelt host name, a short dotted form and a bad IPv6 literal all
    // fail, with the value quoted and the setting BindAddress named.
    for (const char* bad : {"300.0.0.1", "localhos", "999.1.1.1", "10.0.0", "::g"}) {
        config.bindAddress = bad;
        Server refused(config);
        const auto result = refused.start();
        EXPECT_FALSE(result.ok) << bad;
        EXPECT_NE(result.error.find("bad bind address \"" + std::string(bad) + "\" (BindAddress)"), std::string::npos)
            << result.error;
    }
}

struct ListenCase {
    const char* bindAddress;
    const char* address;  // nullptr: refused
};

TEST(ServerStart, ListenAddressReadsWhatABindAddressNames) {
    // An empty address means all IPv4 interfaces, and localhost in any case maps to 127.0.0.1.
    // IPv6 literals pass unchanged. A trailing dot, other host names, a leading blank and a port
    // suffix are refused.
    const ListenCase cases[] = {
        {"", "0.0.0.0"},
        {"127.0.0.1", "127.0.0.1"},
        {"localhost", "127.0.0.1"},
        {"LocalHost", "127.0.0.1"},
        {"::1", "::1"},
        {"::", "::"},
        {"fe80::1", "fe80::1"},
        {"999.1.1.1", nullptr},
        {"localhost.", nullptr},
        {"host.example", nullptr},
        {" 127.0.0.1", nullptr},
        {"127.0.0.1:7730", nullptr},
    };
    for (const ListenCase& c : cases) {
        const auto address = ListenAddress(c.bindAddress);
        ASSERT_EQ(address.has_value(), c.address != nullptr) << '"' << c.bindAddress << '"';
        if (address) {
            EXPECT_EQ(address->to_string(), c.address) << c.bindAddress;
        }
    }
}

// A terminal reaches the server on the address it was told to listen on, IPv6 loopback too.
TEST(ServerStart, ListensOnLocalhostAndOnIpv6Loopback) {
    for (const char* bind : {"localhost", "::1"}) {
        ServerConfig config;
        config.bindAddress = bind;
        // Port 0 lets the system choose; server.port() reads the port actually bound.
        config.port = 0;
        Server server(config);
        const auto started = server.start();
        // Only a missing IPv6 loopback skips the test; localhost must always start.
        if (!started.ok && std::string(bind) == "::1") GTEST_SKIP() << "no IPv6 loopback here: " << started.error;
        ASSERT_TRUE(started.ok) << started.error;
        TerminalClient client;
        client.open(std::string(bind) == "::1" ? "::1" : "127.0.0.1", server.port(), "T", kWait);
        EXPECT_GT(client.terminalId(), 0) << bind;
        server.stop();
    }
}

TEST(ServerStop, ClosesEveryConnectionAndJoins) {
    auto server = std::make_unique<TestServer>();
    TerminalClient a;
    a.open("127.0.0.1", server->port(), "a", kWait);
    // stop closes the terminal's connection, ends running() and empties the listing while the
    // TestServer still exists.
    server->server().stop();
    EXPECT_FALSE(server->server().running());
    EXPECT_TRUE(a.waitClosed(kWait));
    EXPECT_EQ(server->listed(), 0);
}

}  // namespace
