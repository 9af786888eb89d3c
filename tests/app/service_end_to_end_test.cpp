// The headless service with real parts: a Firebird database on the embedded engine, the terminal-server
// library on a loopback port, and the terminal simulator as the customer's terminal.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/firebird_test_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "tools/demodb/demo_database.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

const std::filesystem::path kServer = PELNOR_SERVERD;
const std::filesystem::path kTerminal = PELNOR_TERMINAL;
const std::filesystem::path kDemoDb = PELNOR_DEMODB;
const std::filesystem::path kIsql = "/usr/bin/isql-fb";

// Known products: one per branch of the load query, and one that must not load.
constexpr const char* kRows = R"(
insert into Grade (Codgrade, DescricaoGrade) values (1000, 'AZUL');
insert into Produto values (1, '7891000100103', 'CAFE TORRADO 500G', 12.5, null, null, null, 'S');
insert into Produto values (2, '7891000200200', 'LEITE INTEGRAL 1L', 4.99, 3.99, Cast('Today' As TimeStamp) - 1, Cast('Today' As TimeStamp) + 1, 'S');
insert into Produto values (3, '123', 'ARROZ TIPO 1 5KG PACOTE', 20, null, null, null, 'N');
insert into ProdGrade values (3, 1000, '7890000000031', 25);
insert into Produto values (4, '7890000000042', 'CORACAO DE FRANGO CA', 180.86, null, null, null, 'S');
insert into Produto values (5, '7890000000059', 'CAFETEIRA ELETRICA', 1234.5, null, null, null, 'S');
commit;
)";

// Runs statements on a database of the private server, then commits.
void RunSql(const std::filesystem::path& script, const std::string& database, const std::string& statements) {
    std::ofstream(script) << "connect '" << database << "' user 'SYSDBA' password '"
                          << testsupport::FirebirdTestServer::kPassword << "';\n"
                          << statements << "\ncommit;\n";
    const auto result = testsupport::Run(kIsql, {"-q", "-sqldialect", "1", "-i", script.string()});
    ASSERT_TRUE(result.status == 0 && result.errors.empty()) << result.output << result.errors;
}

class ServiceEndToEnd : public ::testing::Test {
protected:
    // The shop database is made once for the suite; a failure to make it fails every test (a failed
    // suite set-up would only show as skipped tests).
    static std::string prepareHome() {
        homeDir = std::make_unique<testsupport::TempDir>();
        home = homeDir->path();
        const auto db = home / "shop.fdb";
        const auto created = testsupport::Run(kDemoDb, {db.string(), "--products", "0"});
        if (created.status != 0) return "pelnor-demodb failed: " + created.errors;
        std::ofstream(home / "rows.sql") << "connect '" << db.string() << "' user 'SYSDBA';\n" << kRows;
        const auto filled = testsupport::Run(kIsql, {"-q", "-sqldialect", "1", "-i", (home / "rows.sql").string()});
        if (filled.status != 0 || !filled.errors.empty()) return "isql-fb failed: " + filled.output + filled.errors;
        std::ofstream(home / "caminho.ini")
            << "[DATABASEESTOQUE]\nCAMINHO=" << db.string() << "\nUSUARIO=SYSDBA\nSENHA=x\n";
        return {};
    }
    static void TearDownTestSuite() { homeDir.reset(); }

    void SetUp() override {
        static const std::string failure = prepareHome();
        ASSERT_EQ(failure, "");
    }

    void writePort(const std::filesystem::path& serviceHome) const {
        std::ofstream(serviceHome / "qx730pel.ini") << "[SERVER]\nPort=" << port << "\nBindAddress=127.0.0.1\n";
    }

    // Starts a service program on a port that was free a moment ago. Another program (a test beside this
    // one under ctest -j) may take it before the service binds it; the service then ends at once saying
    // so, and another port is tried.
    std::unique_ptr<ChildProcess> startServer(const std::filesystem::path& program = kServer,
                                              const std::filesystem::path& serviceHome = home,
                                              const std::vector<std::string>& environment = {"LC_ALL=C"}) {
        std::vector<std::string> fullEnvironment{"PELNOR_HOME=" + serviceHome.string()};
        fullEnvironment.insert(fullEnvironment.end(), environment.begin(), environment.end());
        for (int attempt = 1;; ++attempt) {
            port = testsupport::FreeLoopbackPort();
            writePort(serviceHome);
            auto server = std::make_unique<ChildProcess>(program, std::vector<std::string>{}, fullEnvironment);
            if (server->waitForOutput("Server started successfully.", 30s)) return server;
            const bool clash =
                server->wait(10s).has_value() && server->output().find("Fail starting server.") != std::string::npos &&
                (server->output() + server->errors()).find("Address already in use") != std::string::npos;
            if (!clash || attempt == 5) {
                ADD_FAILURE() << "the service did not start: " << server->output() << server->errors();
                return server;
            }
        }
    }

    testsupport::RunResult query(const std::vector<std::string>& codes) {
        std::vector<std::string> args{"query", "--host", "127.0.0.1", "--port", std::to_string(port)};
        args.insert(args.end(), codes.begin(), codes.end());
        return testsupport::Run(kTerminal, args);
    }

    static inline std::unique_ptr<testsupport::TempDir> homeDir;
    static inline std::filesystem::path home;
    int port = 0;
};

// The same products in every shop's shape, written as its business system would: one per branch of the
// load query, a variant whose name shows within the 20 characters, and one product that must not load.
void FillShop(database::Attachment& db, const testsupport::ShopShape& shape) {
    std::vector<std::string> statements = shape.nameVariant(1000, "AZUL");
    for (std::string& statement : shape.nameVariant(1001, "VERDE")) statements.push_back(std::move(statement));
    using testsupport::ShopProduct;
    for (const ShopProduct& product : {
             ShopProduct{1, "7891000100103", "CAFE TORRADO 500G", 12.5},
             ShopProduct{2, "7891000200200", "LEITE INTEGRAL 1L", 4.99, 3.99, -1, 1},
             ShopProduct{3, "123", "ARROZ TIPO 1 5KG PACOTE", 20, {}, {}, {}, 'N'},
             ShopProduct{6, "7893000000068", "CAMISETA", 39.9},
         })
        statements.push_back(testsupport::InsertProductSql(product));
    statements.push_back(testsupport::InsertVariantSql({3, 1000, "7890000000031", 25}));
    statements.push_back(testsupport::InsertVariantSql({6, 1001, "7893000000075", 42}));
    for (const std::string& statement : statements) demodb::ExecuteSql(db, statement);
}

class EveryShopServiceEndToEnd : public ServiceEndToEnd,
                                 public ::testing::WithParamInterface<const testsupport::ShopShape*> {};

TEST_P(EveryShopServiceEndToEnd, AnswersScannedCodesFromTheDatabase) {
    const auto shop = home / GetParam()->name;
    std::filesystem::create_directories(shop);
    {
        database::Attachment db = GetParam()->create((shop / "shop.fdb").string(), {});
        FillShop(db, *GetParam());
    }
    std::ofstream(shop / "caminho.ini") << "[DATABASEESTOQUE]\nCAMINHO=" << (shop / "shop.fdb").string()
                                        << "\nUSUARIO=SYSDBA\nSENHA=x\n";
    auto server = startServer(kServer, shop);
    const auto result = query({"7891000100103", "7891000200200", "123", "7890000000031", "7893000000075", "0000"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output,
              "7891000100103\tCAFE TORRADO 500G\tR$         12.50\n"
              "7891000200200\tLEITE INTEGRAL 1L\tR$          3.99\n"
              "123\tProduto Inexistente\tR$0\n"
              "7890000000031\tARROZ TIPO 1 5KG PAC\tR$         25.00\n"
              "7893000000075\tCAMISETA - VERDE\tR$         42.00\n"
              "0000\t\tR$\n");
    EXPECT_TRUE(server->waitForOutput("#7890000000031\n", 5s)) << server->output();

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Shops, EveryShopServiceEndToEnd, ::testing::ValuesIn(testsupport::ShopShapes()),
                         [](const auto& info) { return std::string(info.param->name); });

#ifdef PELNOR_SERVER
// The window program keeps only the last lines in its memo; the whole log goes to standard output.
TEST_F(ServiceEndToEnd, TheWindowProgramWritesItsLogToStandardOutput) {
    auto server = startServer(PELNOR_SERVER, home, {"LC_ALL=C", "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(server->waitForOutput("Server started successfully.\n", 30s)) << server->output() << server->errors();
    EXPECT_EQ(server->output().rfind("DLL Version: ", 0), 0u) << server->output();
    const auto result = query({"7891000100103"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(server->waitForOutput("#7891000100103\n", 5s)) << server->output();

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
}
#endif

// The price text follows the locale the service started in: a Brazilian shop's decimal comma and
// grouping point, whatever locale the terminal's side runs in.
TEST_F(ServiceEndToEnd, AnswersWithTheSeparatorsOfTheLocaleItStartedIn) {
    auto server = startServer(kServer, home, {"LC_ALL=pt_BR.UTF-8"});
    const auto result = query({"7890000000042", "7890000000059", "7891000200200"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output,
              "7890000000042\tCORACAO DE FRANGO CA\tR$        180,86\n"
              "7890000000059\tCAFETEIRA ELETRICA\tR$      1.234,50\n"
              "7891000200200\tLEITE INTEGRAL 1L\tR$          3,99\n");

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
}

#ifdef PELNOR_SERVER
// The window program reads the same locale at start.
TEST_F(ServiceEndToEnd, TheWindowProgramAnswersWithTheSeparatorsOfItsLocale) {
    auto server = startServer(PELNOR_SERVER, home, {"LC_ALL=pt_BR.UTF-8", "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(query({"7890000000042"}).output, "7890000000042\tCORACAO DE FRANGO CA\tR$        180,86\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
}
#endif

TEST_F(ServiceEndToEnd, DatabaseFailureAtStartEndsWithTheErrorText) {
    const auto bad = home / "bad";
    std::filesystem::create_directories(bad);
    std::ofstream(bad / "caminho.ini") << "[DATABASEESTOQUE]\nCAMINHO=" << (home / "missing.fdb").string() << "\n";
    const auto result = testsupport::Run(kServer, {}, {"PELNOR_HOME=" + bad.string()});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.errors.find("Erro ao abrir a base de dados\nMotivo: "), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "");  // the log was never written
}

TEST_F(ServiceEndToEnd, EndsWhenTheTerminalServerCannotStart) {
    // Another program holds the port: the one the system gave it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    writePort(home);
    const auto result = testsupport::Run(kServer, {}, {"PELNOR_HOME=" + home.string(), "LC_ALL=C"});
    ::close(holder);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Fail starting server."), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find("the terminal server is not running"), std::string::npos) << result.errors;
}

TEST_F(ServiceEndToEnd, RefusesUnknownArguments) {
    EXPECT_EQ(testsupport::Run(kServer, {"--help"}).status, 0);
    const auto version = testsupport::Run(kServer, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("pelnor-serverd ", 0), 0u) << version.output;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"}, {"extra"}, {"--", "--help"}}) {
        const auto refused = testsupport::Run(kServer, args);
        EXPECT_EQ(refused.status, 2) << args.back();
        EXPECT_NE(refused.errors.find("Usage: pelnor-serverd"), std::string::npos) << refused.errors;
    }
}

// A shop whose business system writes the database while the service runs: both reach it through a
// Firebird server; SIGHUP makes the service read the changed price.
TEST_F(ServiceEndToEnd, ReloadOnSighupPicksUpAChangedPrice) {
    testsupport::FirebirdTestServer firebird;
    const std::string remote = firebird.remotePath("shop.fdb");
    (void)testsupport::CreateShopDatabase(remote, testsupport::FirebirdTestServer::kPassword);
    const auto sql = [&](const std::string& statements) { RunSql(home / "change.sql", remote, statements); };
    sql("insert into Produto values (1, '555', 'PAO DE FORMA', 7.5, null, null, null, 'S');");

    const auto shop = home / "server-shop";
    std::filesystem::create_directories(shop);
    std::ofstream(shop / "caminho.ini") << "[DATABASEESTOQUE]\nCAMINHO=" << remote
                                        << "\nUSUARIO=SYSDBA\nSENHA=" << testsupport::FirebirdTestServer::kPassword
                                        << "\n";
    auto server = startServer(kServer, shop);
    ASSERT_TRUE(server->waitForOutput("Server started successfully.", 30s)) << server->errors();
    EXPECT_EQ(query({"555"}).output, "555\tPAO DE FORMA\tR$          7.50\n");

    sql("update Produto set Preco = 8.25 where Codprod = 1;");
    EXPECT_EQ(query({"555"}).output, "555\tPAO DE FORMA\tR$          7.50\n");  // served from memory
    server->signal(SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string answer;
    while (std::chrono::steady_clock::now() < deadline) {
        answer = query({"555"}).output;
        if (answer.find("8.25") != std::string::npos) break;
    }
    EXPECT_EQ(answer, "555\tPAO DE FORMA\tR$          8.25\n") << server->errors();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(10s), std::optional<int>(0));
}

// Terminals keep scanning while the whole table is read anew: every answer comes from a complete table,
// the old one until the new one is in, then the new one; a reload that fails (the database server gone)
// leaves the table in service answering.
TEST_F(ServiceEndToEnd, AReloadUnderTrafficSwapsWholeTablesAndAFailedOneKeepsServing) {
    testsupport::FirebirdTestServer firebird;
    const std::string remote = firebird.remotePath("busy.fdb");
    (void)testsupport::CreateShopDatabase(remote, testsupport::FirebirdTestServer::kPassword);
    const auto sql = [&](const std::string& statements) { RunSql(home / "busy.sql", remote, statements); };
    constexpr int kProducts = 60000;
    sql("set term ^;\nexecute block as declare i integer = 0; begin\n"
        "  while (i < " +
        std::to_string(kProducts) +
        ") do begin\n"
        "    insert into Produto values (:i + 1, '78' || lpad(:i, 11, '0'), 'ITEM', 1.0, null, null, null, 'S');\n"
        "    i = i + 1;\n  end\nend^\nset term ;^");

    const auto shop = home / "busy-shop";
    std::filesystem::create_directories(shop);
    std::ofstream(shop / "caminho.ini") << "[DATABASEESTOQUE]\nCAMINHO=" << remote
                                        << "\nUSUARIO=SYSDBA\nSENHA=" << testsupport::FirebirdTestServer::kPassword
                                        << "\n";
    auto started = startServer(kServer, shop);
    ChildProcess& server = *started;
    // Codes from the start, middle and end of the table.
    const std::vector<std::string> codes{"7800000000000", "7800000030000", "7800000059999"};
    const std::string oldAnswers =
        "7800000000000\tITEM\tR$          1.00\n7800000030000\tITEM\tR$          1.00\n"
        "7800000059999\tITEM\tR$          1.00\n";
    // The first table loads aside; a slow machine (or a sanitizer build) may take longer than one
    // terminal's patience for it.
    auto first = query(codes);
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         first.output.empty() && std::chrono::steady_clock::now() < deadline;)
        first = query(codes);
    ASSERT_EQ(first.output, oldAnswers) << first.errors;

    sql("update Produto set Preco = 2.0;");
    server.signal(SIGHUP);
    // Each round is one terminal's three scans; a round may straddle the swap, but no answer is ever
    // "not found" (a partial table) and prices never go back once the new table answered.
    bool sawNew = false;
    int rounds = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto round = query(codes);
        ASSERT_EQ(round.status, 0) << round.errors;
        ++rounds;
        EXPECT_EQ(round.output.find("Produto Inexistente"), std::string::npos) << round.output;
        const bool allNew = round.output.find("1.00") == std::string::npos;
        if (sawNew) {
            EXPECT_TRUE(allNew) << round.output;
        }
        if (allNew) {
            sawNew = true;
            if (rounds > 1) break;  // answered at least once while the load ran, and then from the new table
        }
    }
    EXPECT_TRUE(sawNew);

    // The database server goes away: the next reload fails, the table in service stays and answers.
    firebird.kill();
    server.signal(SIGHUP);
    EXPECT_TRUE(server.waitForErrors("pelnor-serverd: error:", 60s)) << server.errors();
    const auto after = query(codes);
    EXPECT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(after.output.find("1.00"), std::string::npos);
    EXPECT_NE(after.output.find("7800000059999\tITEM\tR$          2.00"), std::string::npos) << after.output;
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(30s), std::optional<int>(0));
}

}  // namespace
