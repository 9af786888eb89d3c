// The shop database as both programs open it, on a private Firebird server that goes away under a load:
// the loading thread reconnects while the service's thread reads where the loads go and may cancel them.
#include "app/firebird_shop_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "catalogue/price_table.h"
#include "database/db_error.h"
#include "support/firebird_test_server.h"
#include "support/recording_progress.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "tools/demodb/demo_database.h"

namespace {

using testsupport::FirebirdTestServer;

class FirebirdShopDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        remote = firebird.remotePath("shop.fdb");
        {
            database::Attachment db = testsupport::CreateShopDatabase(remote, FirebirdTestServer::kPassword);
            demodb::DemoOptions demo;
            demo.products = 2000;
            (void)demodb::FillDemoData(db, demo);
        }
        home.write("caminho.ini", "[DATABASEESTOQUE]\nCAMINHO=" + remote +
                                      "\nUSUARIO=SYSDBA\nSENHA=" + FirebirdTestServer::kPassword + "\n");
        shop = std::make_unique<app::FirebirdShopDatabase>(home.path(), home.path());
        shop->readStoredCredentials();
        shop->open();
        // The server goes away and comes back after the connection was opened: the first load finds its
        // attachment dead and opens the connection anew on the loading thread.
        firebird.kill();
        firebird.restart();
    }

    FirebirdTestServer firebird;
    testsupport::TempDir home;
    std::string remote;
    std::unique_ptr<app::FirebirdShopDatabase> shop;
};

// What the automatic reload reads at start-up (where the loads go) is read while the start-up load
// reconnects; the reconnect rewrites the connection's own options, never what the service reads.
TEST_F(FirebirdShopDatabaseTest, ReconnectingLoadLeavesTheOptionsTheServiceReadsAlone) {
    catalogue::PriceTable table;
    testsupport::RecordingProgress progress;
    std::atomic<bool> loading{true};
    std::exception_ptr failure;
    std::thread load([&] {
        try {
            shop->loadPriceTable(table, progress);
        } catch (...) {
            failure = std::current_exception();
        }
        loading = false;
    });
    size_t reads = 0;
    do {
        const database::ConnectionOptions options = shop->loadingConnection();
        EXPECT_EQ(options.database, remote);
        ++reads;
    } while (loading);
    load.join();
    ASSERT_FALSE(failure);
    EXPECT_GT(table.dataRows().size(), 2000u);
    EXPECT_GT(reads, 0u);
}

// A program that ends cancels the load from its own thread, whatever the load is doing: running its
// query, or detaching and attaching anew. The load ends, done or with the engine's error, never a crash
// (the client library used to meet a lock destroyed under it).
TEST_F(FirebirdShopDatabaseTest, CancelFromAnotherThreadWhileTheLoadReconnects) {
    catalogue::PriceTable table;
    testsupport::RecordingProgress progress;
    std::atomic<bool> loading{true};
    bool endedWell = true;
    std::thread load([&] {
        try {
            shop->loadPriceTable(table, progress);
        } catch (const database::DbError&) {
        } catch (...) {
            endedWell = false;
        }
        loading = false;
    });
    size_t cancels = 0;
    while (loading) {
        shop->cancelLoad();
        ++cancels;
    }
    load.join();
    EXPECT_TRUE(endedWell);
    EXPECT_GT(cancels, 0u);
}

}  // namespace
