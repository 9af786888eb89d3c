// Price changes that reach the terminals by themselves: pelnor-serverd with pelnor.ini, a demo database on a
// private Firebird server with the shop's triggers from docs/price-events.sql, another client changing
// prices, and the terminal simulator asking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "child_process.h"
#include "support/firebird_test_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "tools/demodb/demo_database.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::FirebirdTestServer;

const std::filesystem::path kServer = PELNOR_SERVERD;
const std::filesystem::path kTerminal = PELNOR_TERMINAL;
const std::filesystem::path kDocs = PELNOR_DOCS;
const std::filesystem::path kIsql = "/usr/bin/isql-fb";
constexpr auto kPatience = 30s;

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class AutoReloadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        firebird = std::make_unique<FirebirdTestServer>();
        remote = firebird->remotePath("shop.fdb");
        {
            database::Attachment db = testsupport::CreateShopDatabase(remote, FirebirdTestServer::kPassword);
            demodb::DemoOptions demo;
            demo.products = 300;
            (void)demodb::FillDemoData(db, demo);
            // The shop's products carry more than the price table reads, and that changes all day.
            demodb::ExecuteSql(db, "alter table Produto add Estoque integer");
            demodb::ExecuteSql(
                db, "insert into Produto values (900001, '555', 'PAO DE FORMA', 7.5, null, null, null, 'S', 10)");
            demodb::ExecuteSql(
                db, "insert into Produto values (900002, '556', 'MANTEIGA 200G', 9, null, null, null, 'S', 10)");
        }
        // Installed the way the shop does it: isql-fb with the script, as docs/price-events.md says.
        const auto installed = testsupport::Run(kIsql, {"-user", "SYSDBA", "-password", FirebirdTestServer::kPassword,
                                                        remote, "-i", (kDocs / "price-events.sql").string()});
        ASSERT_TRUE(installed.status == 0 && installed.errors.empty()) << installed.output << installed.errors;

        port = testsupport::FreeLoopbackPort();
        home.write("qx730pel.ini", "[SERVER]\nPort=" + std::to_string(port) + "\nBindAddress=127.0.0.1\n");
        home.write("caminho.ini", "[DATABASEESTOQUE]\nCAMINHO=" + remote +
                                      "\nUSUARIO=SYSDBA\nSENHA=" + FirebirdTestServer::kPassword + "\n");
    }

    std::unique_ptr<ChildProcess> startServer(const std::string& pelnorIni) {
        home.write("pelnor.ini", pelnorIni);
        auto server =
            std::make_unique<ChildProcess>(kServer, std::vector<std::string>{},
                                           std::vector<std::string>{"PELNOR_HOME=" + home.path().string(), "LC_ALL=C"});
        EXPECT_TRUE(server->waitForOutput("Server started successfully.", kPatience))
            << server->output() << server->errors();
        return server;
    }

    // Another client of the shop's database changes something and commits (or rolls back).
    void sql(const std::string& statements, const char* end = "commit;") {
        const auto script =
            home.write("change.sql", "connect '" + remote + "' user 'SYSDBA' password '" +
                                         FirebirdTestServer::kPassword + "';\n" + statements + "\n" + end + "\n");
        const auto result = testsupport::Run(kIsql, {"-q", "-sqldialect", "1", "-i", script.string()});
        ASSERT_TRUE(result.status == 0 && result.errors.empty()) << result.output << result.errors;
    }

    std::string answer(const std::string& code) {
        return testsupport::Run(kTerminal, {"query", "--host", "127.0.0.1", "--port", std::to_string(port), code})
            .output;
    }

    // Asks again and again until the terminal shows the price, or the patience ends.
    bool waitForPrice(const std::string& code, const std::string& price) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline)
            if (answer(code).find("R$" + std::string(14 - price.size(), ' ') + price + "\n") != std::string::npos)
                return true;
        return false;
    }

    static void stop(ChildProcess& server) {
        server.signal(SIGTERM);
        EXPECT_EQ(server.wait(20s), std::optional<int>(0)) << server.output() << server.errors();
    }

    std::unique_ptr<FirebirdTestServer> firebird;
    std::string remote;
    testsupport::TempDir home;
    int port = 0;
};

constexpr const char* kReloadLine = "Database event \"pelnor_prices\" (";

TEST_F(AutoReloadEndToEnd, CommittedChangesReachTheTerminalRollbacksDoNotAndBurstsReloadOnce) {
    auto server = startServer("[RELOAD]\nEvent=pelnor_prices\n");
    ASSERT_TRUE(server->waitForOutput("Database events: listening for \"pelnor_prices\"", kPatience))
        << server->output();
    ASSERT_NE(answer("555").find("7.50"), std::string::npos);

    // One change, no SIGHUP.
    sql("update Produto set Preco = 8.25 where Codprod = 900001;");
    EXPECT_TRUE(waitForPrice("555", "8.25")) << server->output() << server->errors();
    EXPECT_EQ(Count(server->output(), kReloadLine), 1u) << server->output();

    // A rolled-back change announces nothing, nor does a change of a column the price table does not read:
    // the next reload comes from the committed price change after them, with one announcement, and the
    // rolled-back price never shows.
    sql("update Produto set Preco = 99.99 where Codprod = 900001;", "rollback;");
    sql("update Produto set Estoque = Estoque - 1 where Codprod = 900001;");
    sql("update Produto set Preco = 9.50 where Codprod = 900002;");
    EXPECT_TRUE(waitForPrice("556", "9.50")) << server->output();
    EXPECT_EQ(Count(server->output(), kReloadLine), 2u) << server->output();
    EXPECT_EQ(Count(server->output(), "(1 announced)"), 2u) << server->output();
    EXPECT_NE(answer("555").find("8.25"), std::string::npos);

    // A hundred transactions in a row: one reload, two at most when the burst straddles a load.
    std::string burst;
    for (int i = 1; i <= 100; ++i)
        burst += "update Produto set Preco = " + std::to_string(10 + i) + " where Codprod = 900001;\ncommit;\n";
    sql(burst);
    EXPECT_TRUE(waitForPrice("555", "110.00")) << server->output();
    const size_t reloads = Count(server->output(), kReloadLine) - 2;
    EXPECT_GE(reloads, 1u);
    EXPECT_LE(reloads, 2u) << server->output();
    stop(*server);
}

// The server killed under the listener (and the loading connection): the loss is logged once, the service
// finds the server again when it is back, reloads once, and the next change still arrives.
TEST_F(AutoReloadEndToEnd, ListensAgainAfterTheDatabaseServerWasKilled) {
    auto server = startServer("[RELOAD]\nEvent=pelnor_prices\nSettle=1\n");
    ASSERT_TRUE(server->waitForOutput("Database events: listening for \"pelnor_prices\"", kPatience))
        << server->output();

    firebird->kill();
    ASSERT_TRUE(server->waitForOutput("Database events: connection lost (", kPatience)) << server->output();
    firebird->restart();
    ASSERT_TRUE(server->waitForOutput("Database events: connection back; reloading the price table", kPatience))
        << server->output();
    EXPECT_EQ(Count(server->output(), "Database events: connection lost ("), 1u) << server->output();

    sql("update Produto set Preco = 12.34 where Codprod = 900001;");
    EXPECT_TRUE(waitForPrice("555", "12.34")) << server->output() << server->errors();
    stop(*server);
}

// Events need the Firebird server: with a local path the service says so once and goes on without them.
TEST_F(AutoReloadEndToEnd, AnEmbeddedPathWithAnEventSaysWhyItDoesNotListen) {
    const auto local = home.path() / "local.fdb";
    (void)testsupport::CreateShopDatabase(local.string());
    home.write("caminho.ini", "[DATABASEESTOQUE]\nCAMINHO=" + local.string() + "\nUSUARIO=SYSDBA\nSENHA=x\n");
    auto server = startServer("[RELOAD]\nEvent=pelnor_prices\n");
    ASSERT_TRUE(server->waitForOutput("embedded engine", kPatience)) << server->output();
    EXPECT_NE(server->output().find("Database events off: the database " + local.string()), std::string::npos)
        << server->output();
    EXPECT_EQ(answer("555"), "555\tProduto Inexistente\tR$0\n");
    stop(*server);
    EXPECT_EQ(Count(server->output(), "embedded engine"), 1u);
}

// A bad value is reported in the log and on standard error, and its default used: the service runs on.
TEST_F(AutoReloadEndToEnd, BadValuesAreReportedAndTheServiceRunsOn) {
    auto server = startServer("[RELOAD]\nInterval=5\nSettle=soon\n");
    ASSERT_TRUE(server->waitForOutput("Settle=\"soon\"", kPatience)) << server->output();
    for (const std::string line :
         {"pelnor.ini: [RELOAD] Interval=\"5\" is not 0 (none) or a number of seconds from 10 to "
          "86400; using 0",
          "pelnor.ini: [RELOAD] Settle=\"soon\" is not a number of seconds from 0 to 3600; using 2"}) {
        EXPECT_EQ(Count(server->output(), line), 1u) << server->output();
        EXPECT_EQ(Count(server->errors(), "pelnor-serverd: " + line), 1u) << server->errors();
    }
    EXPECT_NE(answer("555").find("7.50"), std::string::npos);
    stop(*server);
    EXPECT_EQ(server->output().find("Timed reload"), std::string::npos);
}

TEST(AutoReloadHelp, TheHelpNamesPelnorIni) {
    const auto help = testsupport::Run(kServer, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("pelnor.ini"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("[RELOAD]"), std::string::npos) << help.output;
}

}  // namespace
