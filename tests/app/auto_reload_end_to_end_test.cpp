// Price changes that reach the terminals by themselves: pelnor-serverd with pelnor.ini, a shop database on a
// private Firebird server with the shop's triggers from docs/price-events.sql, another client changing
// prices, and the terminal simulator asking. The script itself on both shop shapes: what it installs, which
// changes it announces, running it twice and removing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "database/connection_options.h"
#include "database/event_listener.h"
#include "database/statement.h"
#include "database/transaction.h"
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

// A shop database on a private Firebird server, the settings of a service on it, and the ways the shop
// reaches it: isql-fb and the terminal simulator.
class ShopOnServer : public ::testing::Test {
protected:
    [[nodiscard]] database::Attachment createShop(const testsupport::ShopShape& shape) {
        firebird = std::make_unique<FirebirdTestServer>();
        remote = firebird->remotePath("shop.fdb");
        return shape.create(remote, FirebirdTestServer::kPassword);
    }

    void writeSettings() {
        port = testsupport::FreeLoopbackPort();
        home.write("qx730pel.ini", "[SERVER]\nPort=" + std::to_string(port) + "\nBindAddress=127.0.0.1\n");
        home.write("caminho.ini", "[DATABASEESTOQUE]\nCAMINHO=" + remote +
                                      "\nUSUARIO=SYSDBA\nSENHA=" + FirebirdTestServer::kPassword + "\n");
    }

    // Run the way the shop does it: isql-fb with a script of docs/, as docs/price-events.md says.
    void runScript(const std::string& name) {
        const auto run = testsupport::Run(kIsql, {"-user", "SYSDBA", "-password", FirebirdTestServer::kPassword, remote,
                                                  "-i", (kDocs / name).string()});
        ASSERT_TRUE(run.status == 0 && run.errors.empty()) << name << ": " << run.output << run.errors;
    }

    [[nodiscard]] database::ConnectionOptions login() const {
        return database::ConnectionOptions::fromSqlConnectionParams(
            testsupport::ConnectionParams(remote, FirebirdTestServer::kPassword));
    }

    // The database's own triggers, each with its table.
    // Our objects besides the triggers: the change log's tables, its sequence, the indexes on the codes.
    std::set<std::string> ourObjects() const {
        const database::ConnectionOptions options = login();
        database::Attachment db = database::Attachment::attach(remote, options.attachmentBlock());
        database::Transaction transaction = database::Transaction::start(db, options.transactionBlock());
        std::set<std::string> names;
        {
            database::Statement query(db, transaction,
                                      "select trim(rdb$relation_name) from rdb$relations "
                                      "where rdb$relation_name starting with 'PELNOR_' "
                                      "union select trim(rdb$generator_name) from rdb$generators "
                                      "where rdb$generator_name starting with 'PELNOR_' "
                                      "union select trim(rdb$index_name) from rdb$indices "
                                      "where rdb$index_name starting with 'PELNOR_' "
                                      "and rdb$relation_name in ('PRODUTO', 'PRODGRADE')",
                                      options.dialect);
            query.execute();
            while (query.fetch()) names.emplace(query.text(0));
        }
        transaction.commit();
        return names;
    }

    std::map<std::string, std::string> userTriggers() const {
        const database::ConnectionOptions options = login();
        database::Attachment db = database::Attachment::attach(remote, options.attachmentBlock());
        database::Transaction transaction = database::Transaction::start(db, options.transactionBlock());
        std::map<std::string, std::string> triggers;
        {
            database::Statement query(db, transaction,
                                      "select trim(rdb$trigger_name), trim(rdb$relation_name) from rdb$triggers "
                                      "where coalesce(rdb$system_flag, 0) = 0",
                                      options.dialect);
            query.execute();
            while (query.fetch()) triggers.emplace(query.text(0), query.text(1));
        }
        transaction.commit();
        return triggers;
    }

    // The port was free a moment ago; another test under ctest -j may take it before the service binds
    // it. The service then ends at once saying so, and another port is tried.
    std::unique_ptr<ChildProcess> startServer(const std::string& pelnorIni) {
        home.write("pelnor.ini", pelnorIni);
        for (int attempt = 1;; ++attempt) {
            auto server = std::make_unique<ChildProcess>(
                kServer, std::vector<std::string>{},
                std::vector<std::string>{"PELNOR_HOME=" + home.path().string(), "LC_ALL=C"});
            if (server->waitForOutput("Server started successfully.", kPatience)) return server;
            const bool clash =
                server->wait(10s).has_value() &&
                (server->output() + server->errors()).find("Address already in use") != std::string::npos;
            if (!clash || attempt == 5) {
                ADD_FAILURE() << "the service did not start: " << server->output() << server->errors();
                return server;
            }
            port = testsupport::FreeLoopbackPort();
            home.write("qx730pel.ini", "[SERVER]\nPort=" + std::to_string(port) + "\nBindAddress=127.0.0.1\n");
        }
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

    // The same for a whole answer.
    bool waitForAnswer(const std::string& code, const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline)
            if (answer(code) == expected) return true;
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

// The demo's shape, with the demo's products and a column the price table does not read.
class AutoReloadEndToEnd : public ShopOnServer {
protected:
    void SetUp() override {
        {
            database::Attachment db = createShop(testsupport::kDemoShop);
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
        ASSERT_NO_FATAL_FAILURE(runScript("price-events.sql"));
        writeSettings();
    }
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
    // Through the change log: the rows of that one code read again, not the catalogue.
    EXPECT_TRUE(server->waitForOutput("Price table updated (database event): ", kPatience)) << server->output();
    EXPECT_EQ(Count(server->output(), "ms; codes changed: 1\n"), 1u) << server->output();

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

// What the change log names reaches the terminal: a new product, a changed barcode (the old one answers
// "not found"), a deleted product; a variant's new name, which the log cannot pin to a code, reads the
// whole table and says why.
TEST_F(AutoReloadEndToEnd, TheChangeLogCarriesNewChangedAndDeletedCodesAndNamesWhatItCannot) {
    auto server = startServer("[RELOAD]\nEvent=pelnor_prices\n");
    ASSERT_TRUE(server->waitForOutput("Database events: listening for \"pelnor_prices\"", kPatience))
        << server->output();
    sql("insert into Produto values (900003, '557', 'QUEIJO MINAS', 31.9, null, null, null, 'S', 1);");
    EXPECT_TRUE(waitForPrice("557", "31.90")) << server->output();
    sql("update Produto set Referencia = '558' where Codprod = 900003;");
    EXPECT_TRUE(waitForPrice("558", "31.90")) << server->output();
    EXPECT_NE(answer("557").find("Produto Inexistente"), std::string::npos);
    sql("delete from Produto where Codprod = 900002;");
    ASSERT_TRUE(server->waitForOutput("codes changed: 1\n", kPatience)) << server->output();
    for (int i = 0; i < 100 && answer("556").find("Produto Inexistente") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(answer("556").find("Produto Inexistente"), std::string::npos);
    EXPECT_EQ(Count(server->output(), "Price table reloaded (database event)"), 0u) << server->output();

    sql("update Grade set DescricaoGrade = 'GG' where Codgrade = 1;");
    EXPECT_TRUE(
        server->waitForOutput("Change log: a change that names no code (a table behind the variants' "
                              "names); reading the whole price table",
                              kPatience))
        << server->output();
    EXPECT_TRUE(server->waitForOutput("Price table reloaded (database event): ", kPatience)) << server->output();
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
// The settings check looks for the triggers that announce Event: there once installed, named where not.
TEST_F(AutoReloadEndToEnd, TheSettingsCheckFindsTheEventsTriggersOrNamesTheTablesWithout) {
    home.write("pelnor.ini", "[RELOAD]\nEvent=pelnor_prices\n[STATUS]\nPort=0\n");
    const std::vector<std::string> environment{"PELNOR_HOME=" + home.path().string(), "LC_ALL=C"};
    const auto installed = testsupport::Run(kServer, {"--check"}, environment);
    EXPECT_EQ(installed.status, 0) << installed.output << installed.errors;
    EXPECT_NE(installed.output.find("ok: the triggers that announce \"pelnor_prices\" are installed"),
              std::string::npos)
        << installed.output;
    EXPECT_NE(installed.output.find("ok: the change log is installed"), std::string::npos) << installed.output;

    ASSERT_NO_FATAL_FAILURE(runScript("price-events-drop.sql"));
    const auto dropped = testsupport::Run(kServer, {"--check"}, environment);
    EXPECT_EQ(dropped.status, 1) << dropped.output;
    EXPECT_NE(dropped.output.find("problem: no trigger announces \"pelnor_prices\" on GRADE, PRODGRADE, PRODUTO: "),
              std::string::npos)
        << dropped.output;
}

// A database server that hangs in the middle of a reload must not hold the stop: the service ends within its
// grace, as systemd expects, and says why.
TEST_F(AutoReloadEndToEnd, SigtermEndsTheServiceWhileTheDatabaseHangsInAReload) {
    auto server = startServer("[STATUS]\nPort=0\n");
    ASSERT_EQ(answer("555"), "555\tPAO DE FORMA\tR$          7.50\n");
    firebird->pause();
    server->signal(SIGHUP);
    // The reload starts at once and waits on the frozen server.
    std::this_thread::sleep_for(1s);
    server->signal(SIGTERM);
    const auto status = server->wait(30s);
    firebird->resume();
    ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM:\n" << server->output() << server->errors();
    EXPECT_EQ(*status, 0) << server->errors();
    EXPECT_NE(server->errors().find("the database does not answer"), std::string::npos) << server->errors();
}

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
    auto server = startServer("[RELOAD]\nInterval=-5\nSettle=soon\n");
    ASSERT_TRUE(server->waitForOutput("Settle=\"soon\"", kPatience)) << server->output();
    for (const std::string& line :
         {"pelnor.ini: [RELOAD] Interval=\"-5\" is not 0 (none) or a number of seconds from 10 to "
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

// docs/price-events.sql on each shop's shape: a product and a variant, the script not yet installed.
class PriceEventsEveryShop : public ShopOnServer, public ::testing::WithParamInterface<const testsupport::ShopShape*> {
protected:
    void SetUp() override {
        {
            database::Attachment db = createShop(shape());
            std::vector<std::string> statements = shape().nameVariant(1001, "VERDE");
            statements.push_back(testsupport::InsertProductSql({6, "7893000000068", "CAMISETA", 39.9}));
            statements.push_back(testsupport::InsertVariantSql({6, 1001, "7893000000075", 42}));
            for (const std::string& statement : statements) demodb::ExecuteSql(db, statement);
        }
        writeSettings();
    }

    [[nodiscard]] const testsupport::ShopShape& shape() const { return *GetParam(); }
};

// The tables the price table is built from, behind the query and behind pdescricaograde: one trigger each.
const std::map<std::string, std::set<std::string>> kWatchedTables{
    {"demo", {"PRODUTO", "PRODGRADE", "GRADE"}},
    {"other_shop", {"PRODUTO", "PRODGRADE", "GRADEITEM", "COR", "TAMANHO", "PRODUTO_GRADE_APELIDO"}},
};

TEST_P(PriceEventsEveryShop, InstallsTwiceARenamedVariantReachesTheTerminalAndTheDropLeavesTheShopAsItWas) {
    const std::map<std::string, std::string> before = userTriggers();
    ASSERT_NO_FATAL_FAILURE(runScript("price-events.sql"));
    const std::map<std::string, std::string> installed = userTriggers();
    std::set<std::string> watched;
    for (const auto& [name, table] : installed) {
        if (before.contains(name)) {
            EXPECT_EQ(before.at(name), table);  // the shop's own, untouched
            continue;
        }
        EXPECT_EQ(name.rfind("PELNOR_", 0), 0u) << name;
        EXPECT_TRUE(watched.insert(table).second) << "two triggers on " << table;
    }
    EXPECT_EQ(watched, kWatchedTables.at(shape().name));
    // Neither shop indexes its codes or descriptions: the script adds what reading a changed code's rows,
    // and the rows beside them, needs.
    const std::set<std::string> logObjects{"PELNOR_PRICE_CHANGES",     "PELNOR_PRICE_CHANGES_TRIMMED",
                                           "PELNOR_PRICE_CHANGE_SEQ",  "PELNOR_PRODUTO_REF",
                                           "PELNOR_PRODGRADE_BARCODE", "PELNOR_PRODUTO_DESCRIPTION"};
    EXPECT_EQ(ourObjects(), logObjects);

    auto server = startServer("[RELOAD]\nEvent=pelnor_prices\nSettle=0\n");
    ASSERT_TRUE(server->waitForOutput("Database events: listening for \"pelnor_prices\"", kPatience))
        << server->output();
    EXPECT_EQ(answer("7893000000075"), "7893000000075\tCAMISETA - VERDE\tR$         42.00\n");

    // Again, while the service listens: the same triggers, and nothing announced.
    ASSERT_NO_FATAL_FAILURE(runScript("price-events.sql"));
    EXPECT_EQ(userTriggers(), installed);
    EXPECT_EQ(ourObjects(), logObjects);

    // The variant's name, changed where this shop keeps it.
    sql(shape().renameVariant(1001, "MARINHO") + ";");
    EXPECT_TRUE(waitForAnswer("7893000000075", "7893000000075\tCAMISETA - MARINHO\tR$         42.00\n"))
        << server->output() << server->errors();
    EXPECT_EQ(Count(server->output(), kReloadLine), 1u) << server->output();
    stop(*server);

    ASSERT_NO_FATAL_FAILURE(runScript("price-events-drop.sql"));
    EXPECT_EQ(userTriggers(), before);
    EXPECT_EQ(ourObjects(), std::set<std::string>{});
    ASSERT_NO_FATAL_FAILURE(runScript("price-events-drop.sql"));  // nothing left to drop
    EXPECT_EQ(userTriggers(), before);
}

struct Change {
    const char* sql;
    bool announced;
};

// In order, each in its own transaction, on the rows of PriceEventsEveryShop.
const std::map<std::string, std::vector<Change>> kChanges{
    {"demo",
     {
         {"update Produto set Preco = Preco, Descricao = Descricao where Codprod = 6", false},  // saved unchanged
         {"update Produto set Descricao = 'CAMISETA GOLA V' where Codprod = 6", true},
         // Equal to the database's comparison, another text on the shelf: " - VERDE" moves.
         {"update Produto set Descricao = 'CAMISETA GOLA V ' where Codprod = 6", true},
         {"update Produto set DataFimPromo = Cast('Today' As TimeStamp) + 3 where Codprod = 6", true},
         {"update ProdGrade set PrecoGrade = 44 where Codprod = 6", true},
         {"update Grade set DescricaoGrade = 'VERDE' where Codgrade = 1001", false},
         {"update Grade set DescricaoGrade = 'VERDE MUSGO' where Codgrade = 1001", true},
         {"insert into Grade (Codgrade, DescricaoGrade) values (1002, 'ROXO')", true},
         {"delete from ProdGrade where Codprod = 6", true},
     }},
    {"other_shop",
     {
         {"update Produto set Preco = Preco, Descricao = Descricao where Codprod = 6", false},
         // The shop's own trigger changes a column of Produto too.
         {"update Produto set Estoque = 3, Custo = 20, Unidade = 'PC' where Codprod = 6", false},
         {"update Produto set Observacao = 'LAVAR A MAO' where Codprod = 6", false},
         {"insert into Fornecedor (IdFornecedor, RazaoSocial) values (1, 'MALHAS SUL')", false},
         {"update Produto set IdFornecedor = 1 where Codprod = 6", false},
         {"insert into MovEstoque (IdMov, Codprod, Quantidade) values (gen_id(GEN_MOVESTOQUE, 1), 6, -1)", false},
         {"update ProdGrade set Estoque = 7, Peso = 0.2 where Codprod = 6", false},
         {"update Produto set PrecoPromo = 35 where Codprod = 6", true},
         {"update ProdGrade set Codbarra = '7893000000099' where Codprod = 6", true},
         // Behind pdescricaograde: a procedure it calls, that procedure's view, and the view's tables.
         {"update Cor set Hex = '#00FF00' where IdCor = 1001", false},
         {"update Cor set Nome = 'VERDE' where IdCor = 1001", false},
         {"update Cor set Nome = 'VERDE MUSGO' where IdCor = 1001", true},
         {"insert into Tamanho (IdTamanho, Rotulo, Ordem) values (1, 'P', 1)", true},
         {"update GradeItem set IdTamanho = 1 where Codgrade = 1001", true},
         {"update Tamanho set Ordem = 2 where IdTamanho = 1", false},
         {"update Tamanho set Rotulo = 'PP' where IdTamanho = 1", true},
         {"update GradeItem set Inativo = 'S' where Codgrade = 1001", false},
         // Read by a function that pdescricaograde calls.
         {"insert into Produto_Grade_Apelido (Codprod, Codgrade, Apelido) values (6, 1001, 'VERDE BANDEIRA')", true},
         {"update Produto_Grade_Apelido set Usuario = 'ANA' where Codprod = 6", false},
         {"delete from Produto_Grade_Apelido where Codprod = 6", true},
     }},
};

// Each change, then a post that is always announced; the listener's count after that post says whether the
// change was announced too.
TEST_P(PriceEventsEveryShop, AnnouncesChangesOfWhatThePriceTableIsBuiltFromAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(runScript("price-events.sql"));
    std::mutex mutex;
    std::condition_variable changed;
    unsigned long events = 0;
    bool listening = false;
    const auto record = [&](auto f) {
        {
            std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    };
    database::EventListener::Callbacks callbacks;
    callbacks.onEvent = [&](unsigned long count) { record([&] { events += count; }); };
    callbacks.onListening = [&] { record([&] { listening = true; }); };
    database::EventListener listener(remote, login().attachmentBlock(), "pelnor_prices", callbacks);
    listener.start();
    const auto waitUntil = [&](const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, condition);
    };
    ASSERT_TRUE(waitUntil([&] { return listening; }));

    database::Attachment db = database::Attachment::attach(remote, login().attachmentBlock());
    unsigned long expected = 0;
    for (const Change& change : kChanges.at(shape().name)) {
        SCOPED_TRACE(change.sql);
        demodb::ExecuteSql(db, change.sql);
        demodb::ExecuteSql(db, "execute block as begin post_event 'pelnor_prices'; end");
        expected += (change.announced ? 1 : 0) + 1;
        EXPECT_TRUE(waitUntil([&] { return events >= expected; }));
        std::this_thread::sleep_for(50ms);  // room for one announcement too many
        std::lock_guard lock(mutex);
        EXPECT_EQ(events, expected);
        expected = events;
    }
    listener.stop();
}

// Run on a database that is not the shop's (here Produto and ProdGrade without pdescricaograde), the script
// stops with its reason and a non-zero status, and installs nothing.
TEST(PriceEventsScript, RefusesADatabaseWithoutWhatTheQueryNames) {
    testsupport::TempDir dir;
    const std::string path = (dir / "elsewhere.fdb").string();
    {
        database::Attachment db = demodb::CreateDatabase(path);
        demodb::ExecuteSql(db, "create table Produto (Codprod integer, Referencia varchar(20), Preco numeric(15,2))");
        demodb::ExecuteSql(db, "create table ProdGrade (Codprod integer, Codbarra varchar(20))");
    }
    const auto run = testsupport::Run(kIsql, {"-user", "SYSDBA", path, "-i", (kDocs / "price-events.sql").string()});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("no Produto, ProdGrade or pdescricaograde in this database"), std::string::npos)
        << run.output << run.errors;

    const auto options = database::ConnectionOptions::fromSqlConnectionParams(testsupport::ConnectionParams(path));
    database::Attachment db = database::Attachment::attach(path, options.attachmentBlock());
    database::Transaction transaction = database::Transaction::start(db, options.transactionBlock());
    database::Statement count(
        db, transaction, "select count(*) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0", options.dialect);
    count.execute();
    ASSERT_TRUE(count.fetch());
    EXPECT_EQ(count.number(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Shops, PriceEventsEveryShop, ::testing::ValuesIn(testsupport::ShopShapes()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
