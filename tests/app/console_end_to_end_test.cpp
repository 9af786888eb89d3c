// The web console of the headless service with real parts: a Firebird database on the embedded engine,
// the terminal-server library and the console on loopback ports, the terminal simulator as terminals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "child_process.h"
#include "http_client.h"
#include "service_home.h"
#include "support/test_database.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Http;
using testsupport::HttpReply;

const std::filesystem::path kServer = PELNOR_SERVERD;
const std::filesystem::path kTerminal = PELNOR_TERMINAL;

constexpr const char* kRows = R"(
insert into Produto values (1, '7891000100103', 'CAFE TORRADO 500G', 12.5, null, null, null, 'S');
insert into Produto values (2, '7891000200200', 'LEITE INTEGRAL 1L', 4.99, null, null, null, 'S');
commit;
)";

constexpr const char* kToken = "s3cret-token-for-the-shop";

QJsonDocument Json(const HttpReply& reply) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body));
}

// The value of one sample line of the Prometheus text; NaN when it is missing.
double Metric(const std::string& text, const std::string& sample) {
    const auto at = text.find("\n" + sample + " ");
    if (at == std::string::npos) return std::nan("");
    return std::stod(text.substr(at + sample.size() + 2));
}

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);  // polling cadence, bounded by the deadline
    }
    return true;
}

// A held loopback TCP connection to port from the source address `from` (127.0.0.x): what a stranger
// opens by the hundred.
class RawConnection final {
public:
    // connectWithin: how long connect() may wait for a listen queue that nobody empties (0: as long as
    // the system lets it, a minute and more).
    explicit RawConnection(int port, const char* from = "127.0.0.1", int connectWithin = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const timeval wait{connectWithin, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(uint16_t(port));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] bool connected() const { return m_fd >= 0; }
    bool send(const std::string& bytes) const {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads what arrives until the peer closes or the time is up; true when it closed.
    bool closedWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
            received.append(buffer, size_t(n));
        }
    }
    // Reads until what arrived holds text; false when the time is up or the peer closed first.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (received.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            received.append(buffer, size_t(n));
        }
        return true;
    }
    // One whole answer (head and Content-Length body) within the time; empty when none came.
    std::string reply(std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto head = received.find("\r\n\r\n"); head != std::string::npos) {
                std::smatch length;
                const std::string header = received.substr(0, head);
                const size_t body =
                    std::regex_search(header, length, std::regex("Content-Length: (\\d+)", std::regex::icase))
                        ? std::stoul(length[1])
                        : 0;
                if (received.size() >= head + 4 + body) {
                    std::string whole = received.substr(0, head + 4 + body);
                    received.erase(0, whole.size());
                    return whole;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            received.append(buffer, size_t(n));
        }
    }

    std::string received;

private:
    int m_fd;
};

testsupport::RunResult MakeCertificate(const std::filesystem::path& home, const std::string& name,
                                       const char* days = "2") {
    return testsupport::Run("/usr/bin/openssl",
                            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", days, "-subj", "/CN=127.0.0.1",
                             "-keyout", (home / (name + ".key")).string(), "-out", (home / (name + ".pem")).string()});
}

class ConsoleEndToEnd : public ::testing::Test {
protected:
    static std::string prepareDatabase() {
        database = std::filesystem::temp_directory_path() / ("console_e2e_" + std::to_string(::getpid()));
        std::filesystem::remove_all(database);
        std::filesystem::create_directories(database);
        return testsupport::MakeShopDatabase(database / "shop.fdb", 0, kRows);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(database); }

    // Each test has its own home: the embedded engine keeps a database for one process, so each
    // test's service gets a copy of the suite's database.
    void SetUp() override {
        static const std::string failure = prepareDatabase();
        ASSERT_EQ(failure, "");
        const auto made = testsupport::MakeServiceHome(
            database / ::testing::UnitTest::GetInstance()->current_test_info()->name(), database / "shop.fdb");
        home = made.dir;
        terminalPort = made.terminalPort;
        consolePort = made.consolePort;
        writeSettings("");
    }

    void writeSettings(const std::string& lines) {
        std::ofstream(home / "pelnor.ini") << "[STATUS]\nPort=" << consolePort << "\n" << lines;
    }

    // descriptors: the service's limit of open files (soft and hard), else the test's own.
    std::unique_ptr<ChildProcess> startServer(const char* ready = "Web console on ", int descriptors = 0) {
        const std::vector<std::string> environment{"PELNOR_HOME=" + home.string(), "LC_ALL=C"};
        auto server =
            descriptors == 0
                ? std::make_unique<ChildProcess>(kServer, std::vector<std::string>{}, environment)
                : std::make_unique<ChildProcess>("/usr/bin/prlimit",
                                                 std::vector<std::string>{"--nofile=" + std::to_string(descriptors) +
                                                                              ":" + std::to_string(descriptors),
                                                                          kServer.string()},
                                                 environment);
        EXPECT_TRUE(server->waitForOutput("Server started successfully.", 30s)) << server->output() << server->errors();
        EXPECT_TRUE(server->waitForOutput(ready, 10s)) << server->output() << server->errors();
        // The first table loads aside; the tests start once it is in service.
        if (std::string(ready) == "Web console on ") {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (get("/healthz").status != 200 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        }
        return server;
    }

    testsupport::RunResult query(const std::vector<std::string>& codes) {
        std::vector<std::string> args{"query", "--host", "127.0.0.1", "--port", std::to_string(terminalPort)};
        args.insert(args.end(), codes.begin(), codes.end());
        return testsupport::Run(kTerminal, args);
    }

    std::unique_ptr<ChildProcess> RunTerminal(const std::string& name) {
        return std::make_unique<ChildProcess>(
            kTerminal, std::vector<std::string>{"run", "--host", "127.0.0.1", "--port", std::to_string(terminalPort),
                                                "--name", name});
    }

    // The terminal of that name once the console lists it (the list refreshes every 3 s).
    QJsonObject listedTerminal(const std::string& name, const std::vector<std::string>& headers = {}) {
        QJsonObject found;
        Eventually([&] {
            for (const auto& t : Json(Http(consolePort, "GET", "/api/status", headers)).object()["terminals"].toArray())
                if (t.toObject()["name"].toString().toStdString() == name) found = t.toObject();
            return !found.isEmpty();
        });
        return found;
    }

    HttpReply get(const std::string& path) { return Http(consolePort, "GET", path); }
    HttpReply postJson(const std::string& path, const std::string& body, std::vector<std::string> headers = {}) {
        headers.push_back("Content-Type: application/json");
        return Http(consolePort, "POST", path, headers, body);
    }

    static inline std::filesystem::path database;
    std::filesystem::path home;
    int terminalPort = 0;
    int consolePort = 0;
};

TEST_F(ConsoleEndToEnd, RoutesShowTheServiceAndMetricsCountRealScans) {
    const auto started = std::chrono::system_clock::now();
    auto server = startServer();

    const auto health = get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");

    const auto scans = query({"7891000100103", "7891000200200", "7890000000099", "7890000000099", "7891000100103"});
    ASSERT_EQ(scans.status, 0) << scans.errors;

    const auto metrics = get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    // The demo database's own rows and the two of this suite.
    const double rows = Metric(metrics.body, "pelnor_price_table_rows");
    EXPECT_GE(rows, 2) << metrics.body;
    EXPECT_EQ(Metric(metrics.body, "pelnor_queries_total{result=\"found\"}"), 3) << metrics.body;
    EXPECT_EQ(Metric(metrics.body, "pelnor_queries_total{result=\"not_found\"}"), 2) << metrics.body;
    EXPECT_EQ(Metric(metrics.body, "pelnor_reloads_total{result=\"ok\"}"), 1);
    EXPECT_EQ(Metric(metrics.body, "pelnor_reloads_total{result=\"failed\"}"), 0);
    EXPECT_EQ(Metric(metrics.body, "pelnor_terminals_connected"), 0);
    const double loadedAt = Metric(metrics.body, "pelnor_last_reload_success_timestamp_seconds");
    EXPECT_GE(loadedAt,
              double(std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count()) - 1);
    EXPECT_LE(
        loadedAt,
        double(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count()) +
            1);
    EXPECT_GE(Metric(metrics.body, "pelnor_reload_duration_seconds"), 0);

    const auto status = get("/api/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.header("content-type"), "application/json");
    const QJsonObject state = Json(status).object();
    EXPECT_EQ(state["rows"].toInt(), rows);
    EXPECT_TRUE(state["terminals"].isArray());
    const QJsonObject last = state["lastReload"].toObject();
    EXPECT_TRUE(last["ok"].toBool());
    EXPECT_EQ(last["trigger"].toString(), "start-up");
    EXPECT_EQ(last["rows"].toInt(), rows);
    EXPECT_TRUE(last["finishedAt"].isString());
    EXPECT_TRUE(last["durationSeconds"].isDouble());
    EXPECT_EQ(state["queries"].toObject()["notFound"].toInt(), 2);
    const QJsonArray minutes = state["perMinute"].toArray();
    ASSERT_EQ(minutes.size(), 60);
    int charted = 0;
    for (const auto& m : minutes) charted += m.toObject()["found"].toInt() + m.toObject()["notFound"].toInt();
    EXPECT_EQ(charted, 5);
    EXPECT_TRUE(state["log"].toArray().contains(QJsonValue("#7890000000099")));

    const auto notFound = get("/api/not-found?days=1");
    EXPECT_EQ(notFound.status, 200);
    const QJsonArray codes = Json(notFound).array();
    ASSERT_EQ(codes.size(), 1) << notFound.body;
    EXPECT_EQ(codes[0].toObject()["code"].toString(), "7890000000099");
    EXPECT_EQ(codes[0].toObject()["count"].toInt(), 2);
    EXPECT_TRUE(codes[0].toObject()["first"].isString());
    EXPECT_TRUE(codes[0].toObject()["last"].isString());
    const auto csv = get("/api/not-found?days=7&format=csv");
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(csv.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(std::regex_search(
        csv.body,
        std::regex("^code,count,first,last,last_terminal\r\n\"7890000000099\",2,[0-9T:.Z-]+,[0-9T:.Z-]+,[0-9]+\r\n$")))
        << csv.body;
    EXPECT_EQ(get("/api/not-found?days=soon").status, 400);

    const auto page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Pelnor console</title>"), std::string::npos);
    EXPECT_NE(page.header("content-security-policy").find("script-src 'sha256-"), std::string::npos);
    // The forms come from the records' field tables, written into the page's script.
    EXPECT_NE(page.body.find("[\"servip\",\"Server IP\"],[\"cliip\",\"Terminal IP\"]"), std::string::npos);
    EXPECT_NE(page.body.find("\"flags\":[[\"dynamicip\",\"Dynamic IP\"],[\"findserver\",\"Find server\"]]"),
              std::string::npos);
    EXPECT_EQ(page.body.find("/*record forms*/"), std::string::npos);

    const auto reload = postJson("/api/reload", "{}");
    EXPECT_EQ(reload.status, 202) << reload.body;
    EXPECT_TRUE(Eventually(
        [&] { return Json(get("/api/status")).object()["lastReload"].toObject()["trigger"].toString() == "console"; }));
    EXPECT_EQ(Metric(get("/metrics").body, "pelnor_reloads_total{result=\"ok\"}"), 2);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
}

TEST_F(ConsoleEndToEnd, RefusesWrongMethodsForeignOriginsAndLargeBodies) {
    auto server = startServer();
    struct Case {
        const char* name;
        HttpReply reply;
        int status;
    };
    const Case cases[] = {
        {"ReloadByGet", get("/api/reload"), 405},
        {"StatusByPost", postJson("/api/status", "{}"), 405},
        {"HealthByPost", postJson("/healthz", "{}"), 405},
        {"UnknownPage", get("/admin"), 404},
        {"UnknownTerminal", get("/api/terminals/424242"), 404},
        {"ForeignOrigin", postJson("/api/reload", "{}", {"Origin: http://evil.example"}), 403},
        {"NullOrigin", postJson("/api/reload", "{}", {"Origin: null"}), 403},
        {"OtherPort", postJson("/api/reload", "{}", {"Origin: http://127.0.0.1:1"}), 403},
        {"BodyTooLarge", postJson("/api/reload", std::string(17 * 1024, ' ')), 413},
        {"ForeignHostName",
         Http(consolePort, "GET", "/api/status", {"Host: shop.attacker.example:" + std::to_string(consolePort)}), 421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    }
    EXPECT_EQ(Metric(get("/metrics").body, "pelnor_reloads_total{result=\"ok\"}"), 1);  // nothing refused ran
    const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(consolePort);
    EXPECT_EQ(postJson("/api/reload", "{}", {origin}).status, 202);
    for (const std::string host : {"localhost", "127.0.0.1", "[::1]"})
        EXPECT_EQ(Http(consolePort, "GET", "/api/status", {"Host: " + host + ":" + std::to_string(consolePort)}).status,
                  200)
            << host;
}

// A request that would grow without end is cut off long before it is all sent, and the console goes on.
TEST_F(ConsoleEndToEnd, AnEndlessRequestIsCutOff) {
    auto server = startServer();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(consolePort));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    constexpr size_t kClaimed = 256u << 20;
    const std::string head =
        "POST /api/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(kClaimed) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    const timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const std::string chunk(64 * 1024, ' ');
    size_t sent = 0;
    while (sent < kClaimed) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::close(fd);
    EXPECT_LT(sent, kClaimed / 4);
    EXPECT_EQ(get("/healthz").status, 200);
    EXPECT_EQ(Metric(get("/metrics").body, "pelnor_reloads_total{result=\"ok\"}"), 1);
}

TEST_F(ConsoleEndToEnd, ServesHttpsWithTheGivenCertificate) {
    const auto made = testsupport::Run(
        "/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                             "-keyout", (home / "console.key").string(), "-out", (home / "console.pem").string()});
    ASSERT_EQ(made.status, 0) << made.errors;
    writeSettings(std::string("Token=") + kToken + "\nCertificate=console.pem\nKey=console.key\n");
    auto server = startServer("Web console on https://127.0.0.1:");
    const std::string base = "https://127.0.0.1:" + std::to_string(consolePort);
    // The first table loads aside: healthy once it is in service.
    auto health = testsupport::Run("/usr/bin/curl", {"-sk", base + "/healthz"});
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         health.output != "ok\n" && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
        health = testsupport::Run("/usr/bin/curl", {"-sk", base + "/healthz"});
    }
    EXPECT_EQ(health.output, "ok\n") << health.errors;
    const auto login = testsupport::Run("/usr/bin/curl", {"-sk", "-D", "-", "-o", "/dev/null", "--data",
                                                          std::string("token=") + kToken, base + "/login"});
    EXPECT_NE(login.output.find("HTTP/1.1 303"), std::string::npos) << login.output;
    EXPECT_NE(login.output.find("; Secure"), std::string::npos) << login.output;
    EXPECT_EQ(get("/healthz").status, 0);  // no plain HTTP on that port
    const auto metrics = testsupport::Run(
        "/usr/bin/curl", {"-sk", "-H", std::string("Authorization: Bearer ") + kToken, base + "/metrics"});
    EXPECT_EQ(Metric(metrics.output, "pelnor_reloads_total{result=\"ok\"}"), 1) << metrics.output;
    // Two days left: warned of in the log and on /api/status.
    EXPECT_NE(server->output().find("Web console: the certificate " + (home / "console.pem").string() + " expires on "),
              std::string::npos)
        << server->output();
    const auto status = testsupport::Run(
        "/usr/bin/curl", {"-sk", "-H", std::string("Authorization: Bearer ") + kToken, base + "/api/status"});
    const QJsonObject certificate =
        QJsonDocument::fromJson(QByteArray::fromStdString(status.output)).object()["certificate"].toObject();
    EXPECT_TRUE(certificate["expires"].isString()) << status.output;
    EXPECT_TRUE(certificate["warning"].toString().contains("(in 1 day)")) << status.output;
}

TEST_F(ConsoleEndToEnd, ATokenGuardsEveryRouteButHealth) {
    writeSettings(std::string("Token=") + kToken + "\n");
    auto server = startServer();
    const std::string bearer = std::string("Authorization: Bearer ") + kToken;

    EXPECT_EQ(get("/healthz").status, 200);
    for (const char* path : {"/metrics", "/api/status", "/api/not-found"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get(path).status, 401);
        EXPECT_EQ(Http(consolePort, "GET", path, {"Authorization: Bearer wrong-token-of-the-shop"}).status, 401);
        EXPECT_EQ(Http(consolePort, "GET", path, {bearer}).status, 200);
    }
    EXPECT_EQ(postJson("/api/reload", "{}").status, 401);
    EXPECT_EQ(postJson("/api/reload", "{}", {bearer}).status, 202);

    const auto loginForm = get("/");
    EXPECT_EQ(loginForm.status, 401);
    EXPECT_NE(loginForm.body.find("action=\"/login\""), std::string::npos);
    const auto form = [&](const std::string& body, std::vector<std::string> headers = {}) {
        headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return Http(consolePort, "POST", "/login", headers, body);
    };
    EXPECT_EQ(form("token=guess").status, 401);
    EXPECT_EQ(form(std::string("token=") + kToken, {"Origin: http://evil.example"}).status, 403);
    const auto login = form(std::string("token=") + kToken);
    EXPECT_EQ(login.status, 303);
    EXPECT_EQ(login.header("location"), "/");
    const std::string cookie = login.header("set-cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(Http(consolePort, "GET", "/", {session}).status, 200);
    EXPECT_EQ(Http(consolePort, "GET", "/api/status", {session}).status, 200);
    EXPECT_EQ(Http(consolePort, "GET", "/api/status", {"Cookie: pelnor_session=0123456789abcdef"}).status, 401);

    EXPECT_EQ(Http(consolePort, "POST", "/logout", {session}).status, 303);
    EXPECT_EQ(Http(consolePort, "GET", "/api/status", {session}).status, 401);
}

TEST_F(ConsoleEndToEnd, AHostileTerminalNameIsPlainText) {
    auto server = startServer();
    const std::string hostile = "<img src=x onerror=1>";
    auto terminal = RunTerminal(hostile);
    const QJsonObject listed = listedTerminal(hostile);
    ASSERT_FALSE(listed.isEmpty()) << server->output();
    EXPECT_EQ(listed["address"].toString(), "127.0.0.1");
    EXPECT_GT(listed["id"].toInt(), 0);
    EXPECT_TRUE(listed["connectedSince"].isString());
    EXPECT_EQ(Metric(get("/metrics").body, "pelnor_terminals_connected"), 1);
    // The page carries no data of its own: everything arrives as JSON and is set as text.
    const auto page = get("/");
    EXPECT_EQ(page.body.find("onerror"), std::string::npos);
    EXPECT_EQ(page.body.find("innerHTML"), std::string::npos);
}

TEST_F(ConsoleEndToEnd, CodesNotFoundAreCountedAcrossARestart) {
    {
        auto server = startServer();
        ASSERT_EQ(query({"111", "222", "111"}).status, 0);
        server->signal(SIGTERM);
        ASSERT_EQ(server->wait(10s), std::optional<int>(0));
    }
    auto server = startServer();
    ASSERT_EQ(query({"111"}).status, 0);
    const QJsonArray codes = Json(get("/api/not-found")).array();
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes[0].toObject()["code"].toString(), "111");
    EXPECT_EQ(codes[0].toObject()["count"].toInt(), 3);
    EXPECT_EQ(codes[1].toObject()["code"].toString(), "222");
    EXPECT_EQ(codes[1].toObject()["count"].toInt(), 1);
    EXPECT_TRUE(std::filesystem::exists(home / "pelnor-notfound.sqlite"));
    const auto second = get("/api/not-found?offset=1&limit=1");
    EXPECT_EQ(second.header("x-total-count"), "2");
    ASSERT_EQ(Json(second).array().size(), 1) << second.body;
    EXPECT_EQ(Json(second).array()[0].toObject()["code"].toString(), "222");
}

// The prices go on without the store: a store that cannot write says so on every route that shows health,
// once in the log, and at the end counts on standard error what it could not keep.
TEST_F(ConsoleEndToEnd, AStoreThatCannotWriteDegradesTheHealthAndSaysWhy) {
    writeSettings("Database=missing/nf.sqlite\n");
    auto server = startServer();
    const auto answered = query({"7890000000099", "7891000100103"});
    ASSERT_EQ(answered.status, 0) << answered.errors;
    EXPECT_NE(answered.output.find("7891000100103\tCAFE TORRADO 500G"), std::string::npos) << answered.output;
    const auto health = get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body.rfind("degraded: the store of codes not found: cannot open ", 0), 0u) << health.body;
    const QJsonObject state = Json(get("/api/status")).object();
    EXPECT_NE(state["notFoundStore"].toString().toStdString().find("missing/nf.sqlite"), std::string::npos);
    EXPECT_FALSE(state["notFoundStoreDetail"].toObject()["ok"].toBool());
    EXPECT_EQ(state["notFoundStoreDetail"].toObject()["waiting"].toInt(), 1);
    const auto metrics = get("/metrics").body;
    EXPECT_EQ(Metric(metrics, "pelnor_not_found_store_ok"), 0) << metrics;
    EXPECT_GE(Metric(metrics, "pelnor_not_found_store_failures_total"), 1);
    EXPECT_EQ(get("/api/not-found").status, 503);
    std::this_thread::sleep_for(2500ms);  // at least one more attempt
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
    const std::string log = server->output();
    const auto first = log.find("Codes not found: cannot open ");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Codes not found: cannot open ", first + 1), std::string::npos) << log;
    EXPECT_NE(server->errors().find("1 codes not found could not be written to"), std::string::npos)
        << server->errors();
}

TEST_F(ConsoleEndToEnd, AnOpenAddressWithoutALongTokenKeepsTheConsoleOffNotTheService) {
    writeSettings("BindAddress=0.0.0.0\nToken=short\n");
    auto server = startServer("Web console not started: it would listen on 0.0.0.0:");
    EXPECT_NE(server->output().find(
                  "which is not a loopback address, and pelnor.ini [STATUS] Token has fewer than 16 characters"),
              std::string::npos)
        << server->output();
    EXPECT_EQ(get("/healthz").status, 0);  // nothing listens
    EXPECT_EQ(query({"7891000100103"}).output, "7891000100103\tCAFE TORRADO 500G\tR$         12.50\n");
}

TEST_F(ConsoleEndToEnd, ATakenPortOrABadSettingLeavesTheServiceRunning) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(consolePort));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    writeSettings("BindAddress=shop-pc\n");
    auto server = startServer("Web console not started: cannot listen on 127.0.0.1:");
    ::close(holder);
    const std::string problem = "[STATUS] BindAddress=\"shop-pc\" is not an IPv4 or IPv6 address; using 127.0.0.1";
    const std::string output = server->output();
    EXPECT_NE(output.find(problem), std::string::npos) << output;
    EXPECT_EQ(output.find(problem), output.rfind(problem));  // once
    EXPECT_NE(server->errors().find(problem), std::string::npos) << server->errors();
    EXPECT_EQ(query({"7891000100103"}).status, 0);
}

TEST_F(ConsoleEndToEnd, ConfiguresATerminalWithTheWindowsChecks) {
    auto server = startServer();
    auto terminal = RunTerminal("Caixa1");
    const QJsonObject listed = listedTerminal("Caixa1");
    ASSERT_FALSE(listed.isEmpty()) << server->output();
    const int id = listed["id"].toInt();
    const std::string base = "/api/terminals/" + std::to_string(id);

    EXPECT_EQ(Http(consolePort, "POST", base + "/request", {}, "{\"record\":\"network\"}").status, 415);
    EXPECT_EQ(postJson(base + "/request", "{\"record\":\"printer\"}").status, 400);
    for (const char* kind : {"network", "update", "parameters"})
        EXPECT_EQ(postJson(base + "/request", std::string("{\"record\":\"") + kind + "\"}").status, 202) << kind;
    QJsonObject records;
    ASSERT_TRUE(Eventually([&] {
        records = Json(get(base)).object()["records"].toObject();
        for (const char* kind : {"network", "update", "parameters"})
            if (records[kind].toObject()["request"].toObject()["state"].toString() != "done") return false;
        return true;
    })) << QJsonDocument(records).toJson().toStdString();
    QJsonObject network = records["network"].toObject()["fields"].toObject();
    EXPECT_TRUE(network["servip"].isString());
    EXPECT_TRUE(records["parameters"].toObject()["fields"].toObject()["dynamicip"].isBool());

    // A text outside code page 1252 is refused before anything is sent, with the window's message.
    QJsonObject update = records["update"].toObject()["fields"].toObject();
    update["tcname"] = QStringLiteral("Caixa \u4E2D");
    const auto refused = postJson(
        base + "/send",
        QJsonDocument(QJsonObject{{"record", "update"}, {"fields", update}, {"readFrom", id}}).toJson().toStdString());
    EXPECT_EQ(refused.status, 422);
    EXPECT_NE(Json(refused).object()["error"].toString().toStdString().find("(U+4E2D) cannot be sent"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(
        Json(get(base)).object()["records"].toObject()["update"].toObject()["send"].toObject()["state"].toString(),
        "idle");
    network["text1"] = QStringLiteral("Promo\u00E7\u00E3o");
    network["timeexi"] = QStringLiteral("many");
    EXPECT_EQ(postJson(base + "/send",
                       QJsonDocument(QJsonObject{{"record", "network"}, {"fields", network}, {"readFrom", id}})
                           .toJson()
                           .toStdString())
                  .status,
              422);
    const auto missing = postJson(base + "/send", "{\"record\":\"network\",\"fields\":{},\"readFrom\":null}");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(Json(missing).object()["error"].toString(), "fields.servip is missing or not a text");
    const auto noFlag =
        postJson(base + "/send", "{\"record\":\"parameters\",\"fields\":{\"dynamicip\":true},\"readFrom\":null}");
    EXPECT_EQ(noFlag.status, 400);
    EXPECT_EQ(Json(noFlag).object()["error"].toString(), "fields.dynamicip and fields.findserver are true or false");

    network["timeexi"] = QStringLiteral("7");
    const auto sent = postJson(base + "/send",
                               QJsonDocument(QJsonObject{{"record", "network"}, {"fields", network}, {"readFrom", id}})
                                   .toJson()
                                   .toStdString());
    EXPECT_EQ(sent.status, 202) << sent.body;
    ASSERT_TRUE(Eventually([&] {
        return Json(get(base))
                   .object()["records"]
                   .toObject()["network"]
                   .toObject()["send"]
                   .toObject()["state"]
                   .toString() == "done";
    }));
    // Read back: the terminal took the new texts.
    EXPECT_EQ(postJson(base + "/request", "{\"record\":\"network\"}").status, 202);
    ASSERT_TRUE(Eventually([&] {
        const auto fields = Json(get(base)).object()["records"].toObject()["network"].toObject()["fields"].toObject();
        return fields["text1"].toString() == QStringLiteral("Promo\u00E7\u00E3o") &&
               fields["timeexi"].toString() == "7";
    }));
}

// Values read from one terminal go to another only when the sender confirms it, and a Terminal IP that
// another connected terminal reported only when confirmed apart; nothing goes out before. The rule is the
// core's: the console only passes the questions on.
TEST_F(ConsoleEndToEnd, AStaleSendIsRefusedUntilEachQuestionIsConfirmed) {
    auto server = startServer();
    auto first = RunTerminal("Caixa1");
    auto second = RunTerminal("Caixa2");
    const int from = listedTerminal("Caixa1")["id"].toInt();
    const int to = listedTerminal("Caixa2")["id"].toInt();
    ASSERT_TRUE(from > 0 && to > 0) << server->output();
    const auto terminalPath = [](int id) { return "/api/terminals/" + std::to_string(id); };
    const auto networkOf = [&](int id) {
        EXPECT_EQ(postJson(terminalPath(id) + "/request", "{\"record\":\"network\"}").status, 202);
        QJsonObject fields;
        EXPECT_TRUE(Eventually([&] {
            const auto network = Json(get(terminalPath(id))).object()["records"].toObject()["network"].toObject();
            fields = network["fields"].toObject();
            return network["request"].toObject()["state"].toString() == "done";
        }));
        return fields;
    };
    // Each simulated terminal reports an address of its own.
    const QJsonObject target = networkOf(to);
    QJsonObject values = networkOf(from);
    EXPECT_NE(values["cliip"], target["cliip"]);
    values["text1"] = QStringLiteral("Oferta");

    const auto send = [&](QJsonValue readFrom, QJsonArray confirm) {
        return postJson(
            terminalPath(to) + "/send",
            QJsonDocument(
                QJsonObject{{"record", "network"}, {"fields", values}, {"readFrom", readFrom}, {"confirm", confirm}})
                .toJson()
                .toStdString());
    };
    const auto sendState = [&] {
        return Json(get(terminalPath(to)))
            .object()["records"]
            .toObject()["network"]
            .toObject()["send"]
            .toObject()["state"]
            .toString();
    };
    struct Step {
        const char* what;
        QJsonValue readFrom;
        QJsonArray confirm;
        int status;
        const char* question;  // the confirmation the answer asks for; empty: none
    };
    const std::vector<Step> steps{
        {"without readFrom", QJsonValue(QJsonValue::Undefined), {}, 400, ""},
        {"an unknown answer", from, {"yes"}, 400, ""},
        {"read from another terminal", from, {}, 409, "anotherTerminal"},
        {"its Terminal IP reported by the first", from, {"anotherTerminal"}, 409, "sharedAddress"},
        {"only the address confirmed", from, {"sharedAddress"}, 409, "anotherTerminal"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto answer = send(step.readFrom, step.confirm);
        EXPECT_EQ(answer.status, step.status) << answer.body;
        EXPECT_EQ(Json(answer).object()["confirm"].toString().toStdString(), step.question) << answer.body;
        EXPECT_EQ(sendState(), "idle");
    }
    const auto question = Json(send(from, {})).object()["error"].toString().toStdString();
    EXPECT_NE(question.find("these values were read from "), std::string::npos) << question;
    EXPECT_NE(question.find("(Caixa1). Send them to "), std::string::npos) << question;

    const auto sent = send(from, {"anotherTerminal", "sharedAddress"});
    EXPECT_EQ(sent.status, 202) << sent.body;
    ASSERT_TRUE(Eventually([&] { return sendState() == "done"; }));

    // A terminal that is gone gets nothing, and no other terminal gets it instead.
    second.reset();
    ASSERT_TRUE(Eventually([&] { return get(terminalPath(to)).status == 404; }));
    EXPECT_EQ(send(to, {}).status, 404);
}

#ifdef PELNOR_SERVER
// The window program serves the same console over its own core; the window's log and the console's
// are the same lines.
TEST_F(ConsoleEndToEnd, TheWindowProgramServesTheConsoleToo) {
    ChildProcess window(PELNOR_SERVER, {}, {"PELNOR_HOME=" + home.string(), "LC_ALL=C", "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(Eventually([&] { return get("/healthz").status == 200; }, 30s)) << window.output() << window.errors();
    ASSERT_EQ(query({"7891000100103", "404"}).status, 0);
    const QJsonObject state = Json(get("/api/status")).object();
    const QJsonArray log = state["log"].toArray();
    EXPECT_TRUE(log.contains(QJsonValue("Server started successfully.")));
    EXPECT_TRUE(log.contains(
        QJsonValue(QString::fromStdString("Web console on http://127.0.0.1:" + std::to_string(consolePort) + "/"))));
    EXPECT_TRUE(log.contains(QJsonValue("#404")));
    EXPECT_EQ(state["queries"].toObject()["found"].toInt(), 1);
    EXPECT_EQ(postJson("/api/reload", "{}").status, 202);
    EXPECT_TRUE(Eventually(
        [&] { return Json(get("/api/status")).object()["lastReload"].toObject()["trigger"].toString() == "console"; }));
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(10s), std::optional<int>(0));
}

// A database that cannot be opened shows its error box at start-up; SIGTERM ends the program all the same
// instead of leaving it waiting for a click nobody makes.
TEST_F(ConsoleEndToEnd, SigtermEndsTheWindowProgramWhileItsStartUpBoxWaits) {
    std::ofstream(home / "caminho.ini") << "[DATABASEESTOQUE]\nCAMINHO=" << (home / "missing.fdb").string()
                                        << "\nUSUARIO=SYSDBA\nSENHA=x\n";
    ChildProcess window(PELNOR_SERVER, {}, {"PELNOR_HOME=" + home.string(), "LC_ALL=C", "QT_QPA_PLATFORM=offscreen"});
    // The box is up long before this; the signal must end the program whichever moment it comes.
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(window.wait(0s), std::nullopt) << "the box waits for its click:\n" << window.output() << window.errors();
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(10s), std::optional<int>(0)) << window.output() << window.errors();
}
#endif

constexpr const char* kAnswered = "7891000100103\tCAFE TORRADO 500G\tR$         12.50\n";

// At the cap in all, a newcomer takes the place of the oldest connection that has sent nothing; once
// every connection has sent something, the newcomer is refused.
TEST_F(ConsoleEndToEnd, HeldConnectionsAreCappedPerAddressAndInAllWhileTerminalsAreAnswered) {
    writeSettings("MaxConnections=6\nMaxConnectionsPerAddress=3\n");
    auto server = startServer();
    std::vector<std::unique_ptr<RawConnection>> first, second;
    for (int i = 0; i < 3; ++i) first.push_back(std::make_unique<RawConnection>(consolePort, "127.0.0.1"));
    RawConnection fourth(consolePort, "127.0.0.1");
    EXPECT_TRUE(fourth.closedWithin(5s)) << "a fourth connection from one address is refused";
    for (auto& held : first) EXPECT_FALSE(held->closedWithin(0ms)) << "the first three stay";
    // The second address starts its requests: none of its connections makes room.
    for (int i = 0; i < 3; ++i) {
        second.push_back(std::make_unique<RawConnection>(consolePort, "127.0.0.2"));
        ASSERT_TRUE(second.back()->send("GET /healthz HTTP/1.1\r\n"));
    }
    for (auto& held : second) EXPECT_FALSE(held->closedWithin(100ms));

    RawConnection seventh(consolePort, "127.0.0.3");
    EXPECT_TRUE(first[0]->closedWithin(5s)) << "the oldest silent connection makes room for a seventh";
    EXPECT_FALSE(seventh.closedWithin(200ms));
    for (size_t i = 1; i < first.size(); ++i) EXPECT_FALSE(first[i]->closedWithin(0ms));
    // Each of the others asks something and has its answer: the console has heard from every one.
    for (auto* held : {first[1].get(), first[2].get(), &seventh}) {
        ASSERT_TRUE(held->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_FALSE(held->reply().empty());
    }
    RawConnection eighth(consolePort, "127.0.0.3");
    EXPECT_TRUE(eighth.closedWithin(5s)) << "with every connection speaking, an eighth is refused";
    for (auto& held : second) EXPECT_FALSE(held->closedWithin(0ms));

    EXPECT_EQ(query({"7891000100103"}).output, kAnswered);
    EXPECT_TRUE(server->waitForOutput(
        "Web console: refused a connection from 127.0.0.1: MaxConnectionsPerAddress=3 are open from there", 5s))
        << server->output();
    EXPECT_TRUE(
        server->waitForOutput("Web console: closed a connection from 127.0.0.1 that had sent nothing, to make "
                              "room for one from 127.0.0.3: MaxConnections=6 are open",
                              5s))
        << server->output();
    EXPECT_TRUE(
        server->waitForOutput("Web console: refused a connection from 127.0.0.3: MaxConnections=6 are open", 5s));
    first.clear();
    EXPECT_TRUE(Eventually([&] { return get("/healthz").status == 200; }, 5s)) << "served again once they close";
}

TEST_F(ConsoleEndToEnd, SilentConnectionsAndUnfinishedHeadsAreClosedByTheirTimeOuts) {
    writeSettings("IdleTimeout=0.3\nRequestHeadTimeout=0.8\n");
    auto server = startServer();
    RawConnection silent(consolePort);
    RawConnection slow(consolePort);
    ASSERT_TRUE(slow.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // A header line every 100 ms keeps the connection from ever being silent for the idle time-out.
    bool slowClosed = false;
    for (int i = 0; i < 40 && !slowClosed; ++i) {
        slow.send("X-Slow: " + std::to_string(i) + "\r\n");
        slowClosed = slow.closedWithin(100ms);
    }
    EXPECT_TRUE(slowClosed) << "a head never finished is closed";
    EXPECT_EQ(slow.received.rfind("HTTP/1.1 408", 0), 0u) << slow.received;
    EXPECT_TRUE(silent.closedWithin(3s)) << "a silent connection is closed";
    EXPECT_EQ(query({"7891000100103"}).output, kAnswered);
    EXPECT_TRUE(server->waitForOutput(": silent for IdleTimeout=0.3 s", 5s)) << server->output();
    EXPECT_TRUE(server->waitForOutput(": request head not complete within RequestHeadTimeout=0.8 s", 5s));
}

TEST_F(ConsoleEndToEnd, ConnectionsThatNeverStartTheHandshakeDoNotStopHttps) {
    ASSERT_EQ(MakeCertificate(home, "console").status, 0);
    writeSettings(std::string("Token=") + kToken +
                  "\nCertificate=console.pem\nKey=console.key\nHandshakeTimeout=0.5\nMaxConnections=200\n"
                  "MaxConnectionsPerAddress=200\n");
    auto server = startServer("Web console on https://127.0.0.1:");
    const std::string health = "https://127.0.0.1:" + std::to_string(consolePort) + "/healthz";
    const auto healthy = [&] { return testsupport::Run("/usr/bin/curl", {"-sk", health}).output == "ok\n"; };
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 60; ++i) {
        held.push_back(std::make_unique<RawConnection>(consolePort));
        ASSERT_TRUE(held.back()->connected());
    }
    EXPECT_TRUE(Eventually(healthy, 30s)) << "served while 60 connections wait without a handshake";
    for (auto& connection : held) EXPECT_TRUE(connection->closedWithin(5s));
    held.clear();
    EXPECT_TRUE(healthy()) << "and served after they were closed";
    EXPECT_EQ(query({"7891000100103"}).output, kAnswered);
    EXPECT_TRUE(server->waitForOutput(": no TLS handshake within HandshakeTimeout=0.5 s", 5s)) << server->output();
    // Summed up: one line for the first, the rest counted for the minute's line.
    const std::string output = server->output();
    size_t lines = 0;
    for (size_t at = output.find("no TLS handshake"); at != std::string::npos;
         at = output.find("no TLS handshake", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << output;
}

TEST_F(ConsoleEndToEnd, TheConsoleGivesWayBeforeTheProcessRunsOutOfDescriptors) {
    writeSettings("MaxConnections=5000\nMaxConnectionsPerAddress=5000\nReservedDescriptors=100\nIdleTimeout=600\n");
    // The service's terminal library raises the soft limit to the hard one: both are set.
    auto server = startServer("Web console on ", 200);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 200; ++i) held.push_back(std::make_unique<RawConnection>(consolePort, "127.0.0.1", 1));
    EXPECT_TRUE(server->waitForOutput("is in use and ReservedDescriptors=100 are kept for the terminals", 5s))
        << server->output();
    // Several terminals at once, each a descriptor of the service.
    std::vector<std::unique_ptr<ChildProcess>> terminals;
    for (int i = 0; i < 5; ++i) terminals.push_back(RunTerminal("Caixa" + std::to_string(i)));
    EXPECT_EQ(query({"7891000100103"}).output, kAnswered);
    EXPECT_FALSE(server->output().find("Too many open files") != std::string::npos) << server->output();
    held.clear();
    EXPECT_TRUE(Eventually([&] { return get("/healthz").status == 200; }, 10s)) << "served again once they close";
}

TEST_F(ConsoleEndToEnd, ConnectionCloseIsHonouredAndAmbiguousBodiesAreRefused) {
    writeSettings("");
    auto server = startServer();
    const struct {
        const char* name;
        std::string request;
        bool closed;
    } closing[] = {
        {"Http11Close", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", true},
        {"Http11CloseInAList", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: TE, Close\r\n\r\n", true},
        {"Http10", "GET /healthz HTTP/1.0\r\n\r\n", true},
        {"Http10KeepAlive", "GET /healthz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        {"Http11", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
    };
    for (const auto& c : closing) {
        SCOPED_TRACE(c.name);
        RawConnection plain(consolePort);
        ASSERT_TRUE(plain.send(c.request));
        EXPECT_EQ(plain.closedWithin(c.closed ? 5s : 300ms), c.closed);
        EXPECT_EQ(plain.received.rfind("HTTP/1.1 200", 0), 0u) << plain.received;
    }
    const std::string smuggled = "POST /api/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        {"LengthAndChunked",
         "POST /api/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0\r\n\r\n" +
             smuggled},
        {"ChunkedAndLength",
         "POST /api/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
         "0\r\n\r\n" +
             smuggled},
        {"TwoLengths",
         "POST /api/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 68\r\n\r\n" + smuggled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(consolePort);
        ASSERT_TRUE(connection.send(c.request));
        EXPECT_TRUE(connection.closedWithin(5s));
        EXPECT_EQ(connection.received.find("HTTP/1.1 2"), std::string::npos) << connection.received;
    }
    EXPECT_EQ(Metric(get("/metrics").body, "pelnor_reload_running"), 0);
    EXPECT_EQ(Metric(get("/metrics").body, "pelnor_reloads_total{result=\"ok\"}"), 1) << "nothing was reloaded";

    // The size limit counts one request at a time: a hundred small ones on one connection are all answered.
    RawConnection keptAlive(consolePort);
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        keptAlive.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(400, 'p') +
                       "\r\n\r\n");
        if (keptAlive.reply().rfind("HTTP/1.1 200", 0) == 0) ++answered;
    }
    EXPECT_EQ(answered, 100);
}

// HTTP/1.1 lets a client send its next requests before the first answer came: a list, read on the
// store's worker, must not be overtaken by the quick answers behind it.
TEST_F(ConsoleEndToEnd, PipelinedRequestsAreAnsweredInTheirOrderBehindAListStillBeingRead) {
    writeSettings("");
    auto server = startServer();
    ASSERT_EQ(query({"111", "222", "111"}).status, 0);
    RawConnection connection(consolePort);
    const std::string host = "Host: 127.0.0.1\r\n";
    ASSERT_TRUE(connection.send("GET /api/not-found HTTP/1.1\r\n" + host + "\r\n" +  //
                                "GET /healthz HTTP/1.1\r\n" + host + "\r\n" +        //
                                "GET /api/not-found?format=csv HTTP/1.1\r\n" + host + "\r\n" +
                                "GET /nowhere HTTP/1.1\r\n" + host + "\r\n" + "GET /healthz HTTP/1.1\r\n" + host +
                                "Connection: close\r\n\r\n"));
    const std::string list = connection.reply();
    EXPECT_EQ(list.rfind("HTTP/1.1 200", 0), 0u) << list;
    EXPECT_NE(list.find("\"code\":\"111\""), std::string::npos) << list;
    EXPECT_NE(list.find("X-Total-Count: 2"), std::string::npos) << list;
    const std::string health = connection.reply();
    EXPECT_EQ(health.rfind("HTTP/1.1 200", 0), 0u) << health;
    EXPECT_TRUE(health.ends_with("\r\n\r\nok\n")) << health;
    const std::string csv = connection.reply();
    EXPECT_NE(csv.find("text/csv"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n\"111\",2,"), std::string::npos) << csv;
    const std::string missing = connection.reply();
    EXPECT_EQ(missing.rfind("HTTP/1.1 404", 0), 0u) << missing;
    const std::string last = connection.reply();
    EXPECT_EQ(last.rfind("HTTP/1.1 200", 0), 0u) << last;
    EXPECT_TRUE(connection.closedWithin(5s)) << "closed after the answer that asked for it";
    EXPECT_EQ(connection.received, "");
}

TEST_F(ConsoleEndToEnd, AKeyOfAnotherCertificateKeepsTheConsoleOffWithAClearLine) {
    ASSERT_EQ(MakeCertificate(home, "one").status, 0);
    ASSERT_EQ(MakeCertificate(home, "other").status, 0);
    writeSettings(std::string("Token=") + kToken + "\nCertificate=one.pem\nKey=other.key\n");
    auto server = startServer("Web console not started: the key ");
    EXPECT_NE(server->output().find("other.key does not belong to the certificate " + (home / "one.pem").string()),
              std::string::npos)
        << server->output();
    EXPECT_EQ(server->output().find("Web console on"), std::string::npos);
    EXPECT_EQ(query({"7891000100103"}).output, kAnswered);
}

TEST_F(ConsoleEndToEnd, ATokenEasyToGuessKeepsTheConsoleOff) {
    writeSettings("Token=aaaaaaaaaaaaaaaaaaaa\n");
    auto server = startServer("Web console not started: pelnor.ini [STATUS] Token is too easy to guess: ");
    EXPECT_NE(server->output().find("openssl rand -base64 24"), std::string::npos) << server->output();
    EXPECT_EQ(get("/healthz").status, 0);
    EXPECT_EQ(query({"7891000100103"}).output, kAnswered);
}

TEST_F(ConsoleEndToEnd, WrongTokensAreLoggedSummedUpAndSlowedDown) {
    writeSettings(std::string("Token=") + kToken + "\n");
    auto server = startServer();
    std::vector<int> statuses;
    for (int i = 0; i < 10; ++i)
        statuses.push_back(
            Http(consolePort, "GET", "/metrics", {"Authorization: Bearer wrong-token-of-the-shop"}).status);
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 401, 429, 429, 429, 429}));
    const auto waited = Http(consolePort, "GET", "/metrics", {"Authorization: Bearer wrong-token-of-the-shop"});
    EXPECT_EQ(waited.header("retry-after"), "1");
    EXPECT_TRUE(server->waitForOutput("Web console: a wrong token from 127.0.0.1 (Bearer)", 5s)) << server->output();
    EXPECT_TRUE(
        server->waitForOutput("Web console: 127.0.0.1 gave 6 wrong tokens; it waits 1 s before the next try", 5s));
    const std::string output = server->output();
    EXPECT_EQ(output.find("a wrong token from"), output.rfind("a wrong token from")) << "one line, the rest summed up";
}

// What a front end attached to the service hears: the whole picture first, then each change as it
// happens; only with the token, and a stream at most per place the service keeps for them.
TEST_F(ConsoleEndToEnd, TheEventStreamTellsEachChangeAsItHappens) {
    writeSettings(std::string("Token=") + kToken + "\nIdleTimeout=1\n");
    auto server = startServer();
    const std::string ask =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(kToken) + "\r\n\r\n";

    RawConnection stranger(consolePort);
    ASSERT_TRUE(stranger.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_TRUE(stranger.reply().starts_with("HTTP/1.1 401 ")) << stranger.received;

    RawConnection stream(consolePort);
    ASSERT_TRUE(stream.send(ask));
    ASSERT_TRUE(stream.waitFor("\n\n", 5s)) << stream.received;
    EXPECT_TRUE(stream.received.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream")) << stream.received;
    ASSERT_TRUE(stream.waitFor("event: state\ndata: {")) << stream.received;
    ASSERT_TRUE(stream.waitFor("}\n\n")) << stream.received;
    const auto data = stream.received.find("data: ") + 6;
    const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(stream.received.substr(
                                                          data, stream.received.find('\n', data) - data)))
                                  .object();
    EXPECT_TRUE(state["listening"].toBool());
    EXPECT_EQ(state["prices"]["rows"].toInt(),
              Json(Http(consolePort, "GET", "/api/status", {"Authorization: Bearer " + std::string(kToken)}))["rows"]
                  .toInt());
    EXPECT_TRUE(state["log"].toArray().contains(QStringLiteral("Server started successfully.")));

    const int generation = state["prices"]["generation"].toInt();
    ASSERT_EQ(postJson("/api/reload", "{}", {"Authorization: Bearer " + std::string(kToken)}).status, 202);
    EXPECT_TRUE(stream.waitFor("event: loadStarted\ndata: {\"trigger\":\"console\"}\n\n")) << stream.received;
    EXPECT_TRUE(stream.waitFor("event: prices\ndata: {\"generation\":" + std::to_string(generation + 1)))
        << stream.received;
    EXPECT_TRUE(stream.waitFor("event: log\ndata: {\"line\":\"Price table reloaded (console)")) << stream.received;
    // Silence is never an idle connection: the stream speaks within IdleTimeout (1 s here).
    stream.received.clear();
    EXPECT_TRUE(stream.waitFor(": keep-alive\n\n", 3s));
    EXPECT_FALSE(stream.closedWithin(1500ms)) << "an event stream is not closed for silence";

    // The service keeps a place for 16 streams; the next is told to come back later.
    std::vector<std::unique_ptr<RawConnection>> more;
    for (int i = 0; i < 15; ++i) {
        more.push_back(std::make_unique<RawConnection>(consolePort, ("127.0.0." + std::to_string(10 + i)).c_str()));
        ASSERT_TRUE(more.back()->send(ask));
        ASSERT_TRUE(more.back()->waitFor("event: state")) << i;
    }
    RawConnection oneTooMany(consolePort, "127.0.0.40");
    ASSERT_TRUE(oneTooMany.send(ask));
    EXPECT_TRUE(oneTooMany.reply().starts_with("HTTP/1.1 503 ")) << oneTooMany.received;
}

}  // namespace
