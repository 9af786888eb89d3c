/*
 * Runs the database start-up phase and the price table loader against a private Firebird server.
 * ServerTest starts one server and fills one shop database for the whole suite. Each test writes
 * its own configuration files into a temporary directory with "program" and "current"
 * subdirectories. runPhase then builds DatabaseComponents on those directories, reads stored
 * credentials into the alias database and runs the phase, whose refusals surface as
 * DatabasePhaseError. The last test uses its own server, which it kills during a reload.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/price_table.h"
#include "catalogue/price_table_loader.h"
#include "database/connection_settings.h"
#include "database/database_components.h"
#include "database/db_error.h"
#include "support/firebird_test_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "tools/demodb/demo_database.h"

namespace {

using testsupport::FirebirdTestServer;

// The refusal text the tests expect from the engine: compared whole in one test and searched for
// as a substring in another.
const char* const kRefused =
    "Your user name and password are not defined. Ask your database administrator to set up a Firebird login.";

// Ignores every progress call except hide, which it records in hidden.
class NoProgress : public catalogue::ProgressReporter {
public:
    void setMaximum(int64_t) override {}
    void setPosition(int64_t) override {}
    void show() override {}
    void hide() override { hidden = true; }
    bool hidden = false;
};

// One private server for the suite with a shop database of three products on it.
class ServerTest : public ::testing::Test {
protected:
    // Runs once for the suite, so every test shares the server and these rows. Products 1 to 3 get
    // references C1 to C3, a price equal to their code and 'S' as active.
    static void SetUpTestSuite() {
        s_server = std::make_unique<FirebirdTestServer>();
        database::Attachment db =
            testsupport::CreateShopDatabase(s_server->remotePath("shop.fdb"), FirebirdTestServer::kPassword);
        for (int i = 1; i <= 3; ++i)
            demodb::ExecuteSql(db, "insert into Produto (Codprod, Referencia, Descricao, Preco, Ativo) values (" +
                                       std::to_string(i) + ", 'C" + std::to_string(i) + "', 'ITEM', " +
                                       std::to_string(i) + ", 'S')");
    }
    // Releasing the server after the last test stops it.
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        std::filesystem::create_directory(m_dir / "program");
        std::filesystem::create_directory(m_dir / "current");
        // Names the alias with the server path and a user but no password; each test supplies the
        // password another way, or not at all.
        write("program/aliases.conf",
              "[Calmiro]\nSERVER NAME=" + s_server->remotePath("shop.fdb") + "\nUSER NAME=SYSDBA\n");
    }

    void write(const std::string& name, const std::string& text) { (void)m_dir.write(name, text); }

    // Credentials must be read before the phase runs, since the phase opens the connections with
    // them. Exceptions from either step reach the caller, and the components are returned so the
    // test can look at the open connections.
    std::unique_ptr<database::DatabaseComponents> runPhase() {
        auto components = std::make_unique<database::DatabaseComponents>(m_dir / "program", m_dir / "current");
        database::ReadStoredCredentials(components->aliasDatabase(), components->programDirectory());
        database::RunDatabasePhase(*components);
        return components;
    }

    static std::unique_ptr<FirebirdTestServer> s_server;
    testsupport::TempDir m_dir;
};

std::unique_ptr<FirebirdTestServer> ServerTest::s_server;

TEST_F(ServerTest, DecodedStoredCredentialsAreAccepted) {
    write("program/Calmiro.ini", "[Conexao]\nUsuario=" + testsupport::EncodeCredential("SYSDBA") +
                                     "\nSenha=" + testsupport::EncodeCredential(FirebirdTestServer::kPassword) + "\n");
    // The path file in the current directory points at the same database the alias names.
    write("current/Caminho.dir", s_server->remotePath("shop.fdb") + "\n");

    const auto components = runPhase();

    EXPECT_TRUE(components->aliasDatabase().isOpen());
    ASSERT_TRUE(components->loadingConnection().isOpen());
    catalogue::PriceTable table;
    NoProgress progress;
    // Loading through the phase's connection shows that it can read, not only that it opened.
    catalogue::LoadPriceTable(table, components->loadingConnection(), progress);
    EXPECT_EQ(table.rowCount(), 5);
}

TEST_F(ServerTest, ConnectionFileCredentialsAreAccepted) {
    write("program/caminho.ini", "[DATABASEESTOQUE]\nCAMINHO=" + s_server->remotePath("shop.fdb") +
                                     "\nUSUARIO=SYSDBA\nSENHA=" + FirebirdTestServer::kPassword + "\n");
    EXPECT_TRUE(runPhase()->loadingConnection().isOpen());
}

TEST_F(ServerTest, AWrongPasswordIsRefusedWithTheServersMessage) {
    write("program/caminho.ini",
          "[DATABASEESTOQUE]\nCAMINHO=" + s_server->remotePath("shop.fdb") + "\nUSUARIO=SYSDBA\nSENHA=wrong\n");
    // The phase must throw; returning normally is a failure.
    try {
        (void)runPhase();
        FAIL() << "the connection was not refused";
    } catch (const database::DatabasePhaseError& error) {
        // The engine's own message, and nothing after it.
        EXPECT_EQ(std::string(error.what()), kRefused);
    }
}

TEST_F(ServerTest, TheDesignTimePasswordIsRefusedByAServerThatDoesNotKnowIt) {
    // Only the aliases file exists here, so no credentials file gives a password. The message may
    // carry more text around the refusal, hence find rather than equality.
    try {
        (void)runPhase();
        FAIL() << "the connection was not refused";
    } catch (const database::DatabasePhaseError& error) {
        EXPECT_NE(std::string(error.what()).find(kRefused), std::string::npos) << error.what();
    }
}

// The server goes away while a reload reads: the load fails with the client's message and the table
// that was in service stays.
class Progress final : public catalogue::ProgressReporter {
public:
    explicit Progress(FirebirdTestServer& server) : m_server(server) {}
    void setMaximum(int64_t) override {}
    void setPosition(int64_t position) override {
        if (killAtFirstRecord && position == 1) m_server.kill();
    }
    void show() override { lastShown = true; }
    void hide() override { lastShown = false; }
    bool killAtFirstRecord = false;
    bool lastShown = false;

private:
    FirebirdTestServer& m_server;
};

// The first load runs with the kill flag off and must bring in more than 100 rows. The reload then
// kills the server at record 1 and must throw DbError. The table's row count and first code stay
// as they were, and the progress is hidden.
TEST(ServerGoneAway, AReloadFailsAndKeepsTheTableInService) {
    FirebirdTestServer server;
    {
        database::Attachment db =
            testsupport::CreateShopDatabase(server.remotePath("gone.fdb"), FirebirdTestServer::kPassword);
        demodb::ExecuteSql(db, "delete from Grade");
        demodb::FillDemoData(db, {200, 3});
    }
    database::SqlConnection connection(
        testsupport::ConnectionParams(server.remotePath("gone.fdb"), FirebirdTestServer::kPassword));
    connection.open();
    catalogue::PriceTable table;
    Progress progress(server);
    catalogue::LoadPriceTable(table, connection, progress);
    const int rows = table.rowCount();
    ASSERT_GT(rows, 100);
    // A remembered cell proves the old contents stay, not just an equal row count.
    const std::string firstCode(table.cell(0, 1));

    progress.killAtFirstRecord = true;
    try {
        catalogue::LoadPriceTable(table, connection, progress);
        FAIL() << "the reload did not fail";
    } catch (const database::DbError& error) {
        EXPECT_FALSE(error.engineMessage().empty());
    }
    EXPECT_EQ(table.rowCount(), rows);
    EXPECT_EQ(table.cell(0, 1), firstCode);
    EXPECT_FALSE(progress.lastShown);
}

}  // namespace
