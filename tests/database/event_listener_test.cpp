// The event listener against a private Firebird server: deliveries after commits, nothing for a rollback,
// a server killed or stopped cleanly and started again.
#include "database/event_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/connection_options.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "support/firebird_test_server.h"
#include "support/test_database.h"
#include "tools/demodb/demo_database.h"

namespace {

using namespace std::chrono_literals;
using database::EventListener;
using testsupport::FirebirdTestServer;

constexpr const char* kEvent = "pelnor_prices";
constexpr auto kPatience = 30s;

// Quick pings and retries, so that a lost server is found and found again within the test's patience.
constexpr EventListener::Timing kQuick{200ms, 100ms, 800ms};

// What the listener reported, from its threads.
class Recorder {
public:
    EventListener::Callbacks callbacks() {
        EventListener::Callbacks result;
        result.onEvent = [this](unsigned long count) { record([&] { events += count; }); };
        result.onListening = [this] { record([&] { ++registrations; }); };
        result.onLost = [this](const std::string& reason) { record([&] { losses.push_back(reason); }); };
        result.onRecovered = [this] { record([&] { ++recoveries; }); };
        return result;
    }

    // Waits until the condition on the recorded state holds; false when the patience ends first.
    bool waitUntil(const std::function<bool()>& condition) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, condition);
    }

    template <class F>
    auto read(F f) {
        std::lock_guard lock(m_mutex);
        return f();
    }

    unsigned long events = 0;
    int registrations = 0;
    std::vector<std::string> losses;
    int recoveries = 0;

private:
    template <class F>
    void record(F f) {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class EventListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = server.remotePath("events.fdb");
        (void)testsupport::CreateShopDatabase(path, FirebirdTestServer::kPassword);
        login = database::ConnectionOptions::fromSqlConnectionParams(
            testsupport::ConnectionParams(path, FirebirdTestServer::kPassword));
    }

    std::unique_ptr<EventListener> listen(Recorder& recorder, const std::string& attachmentBlock) {
        auto listener = std::make_unique<EventListener>(path, attachmentBlock, kEvent, recorder.callbacks(), kQuick);
        listener->start();
        return listener;
    }

    // Another client posts the event in one transaction, committed or rolled back.
    void post(bool commit, const char* event = kEvent) {
        database::Attachment db = database::Attachment::attach(path, login.attachmentBlock());
        database::Transaction transaction = database::Transaction::start(db, login.transactionBlock());
        {
            database::Statement block(
                db, transaction, std::string("execute block as begin post_event '") + event + "'; end", login.dialect);
            block.execute();
        }
        if (commit)
            transaction.commit();
        else
            transaction.rollback();
    }

    FirebirdTestServer server;
    std::string path;
    database::ConnectionOptions login;
};

TEST_F(EventListenerTest, AnnouncesCommittedPostsOnly) {
    Recorder recorder;
    auto listener = listen(recorder, login.attachmentBlock());
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.registrations == 1; }));

    post(false);                  // rolled back: never announced
    post(true, "another_event");  // not ours
    post(true);
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.events > 0; }));
    // Two commits in a row: announced together or one by one, counted either way.
    post(true);
    post(true);
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.events >= 3; }));
    listener.reset();
    EXPECT_EQ(recorder.read([&] { return recorder.events; }), 3u);
    EXPECT_TRUE(recorder.read([&] { return recorder.losses.empty(); }));
}

// Killed, the server breaks the event connection; stopped cleanly, it leaves it hanging and only the ping
// finds out. Either way the loss is reported once, the listener attaches again when the server is back,
// says so, and hears the next commit.
TEST_F(EventListenerTest, RecoversWhenTheServerComesBack) {
    struct Case {
        const char* name;
        void (FirebirdTestServer::*stop)();
    };
    for (const Case& c : {Case{"killed", &FirebirdTestServer::kill}, Case{"stopped", &FirebirdTestServer::terminate}}) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto listener = listen(recorder, login.attachmentBlock());
        ASSERT_TRUE(recorder.waitUntil([&] { return recorder.registrations == 1; }));

        (server.*c.stop)();
        ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.losses.empty(); }));
        server.restart();
        ASSERT_TRUE(recorder.waitUntil([&] { return recorder.recoveries == 1 && recorder.registrations == 2; }));
        EXPECT_EQ(recorder.read([&] { return recorder.losses.size(); }), 1u) << "the retries are not reported";
        EXPECT_FALSE(recorder.read([&] { return recorder.losses.front(); }).empty());

        post(true);
        EXPECT_TRUE(recorder.waitUntil([&] { return recorder.events == 1; }));
    }
}

// A login the server refuses: reported with the server's message, retried quietly, and the listener still
// stops at once in the middle of its retries.
TEST_F(EventListenerTest, ReportsARefusedLoginOnceAndStops) {
    Recorder recorder;
    database::ConnectionOptions wrong = login;
    wrong.password = "not-the-password";
    auto listener = listen(recorder, wrong.attachmentBlock());
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.losses.empty(); }));
    EXPECT_NE(recorder.read([&] { return recorder.losses.front(); }).find("user name and password"), std::string::npos);
    listener.reset();
    EXPECT_EQ(recorder.read([&] { return recorder.losses.size(); }), 1u);
    EXPECT_EQ(recorder.read([&] { return recorder.recoveries; }), 0);
}

TEST(EventListenerPaths, ServerPathsAreToldFromLocalOnes) {
    struct Case {
        const char* path;
        bool server;
    };
    for (const Case& c :
         {Case{"localhost:/var/lib/pelnor/shop.fdb", true}, Case{"127.0.0.1/3051:/x/shop.fdb", true},
          Case{"shophost:Calmiro", true}, Case{"inet://shophost/x.fdb", true}, Case{"/var/lib/pelnor/shop.fdb", false},
          Case{"/data/a:b.fdb", false}, Case{"shop.fdb", false}, Case{"Calmiro", false}, Case{"", false}}) {
        EXPECT_EQ(EventListener::IsServerPath(c.path), c.server) << c.path;
    }
}

// While the server is gone the listener tries again after 1 s, then 2, 4, ... up to every 60 s; a retry
// count that runs on for days stays at the longest pause.
TEST(EventListenerRetries, PausesDoubleFromTheFirstUpToTheLongest) {
    struct Case {
        EventListener::Timing timing;
        unsigned retry;
        std::chrono::milliseconds pause;
    };
    const EventListener::Timing defaults;
    for (const Case& c : {Case{defaults, 0, 1s}, Case{defaults, 1, 2s}, Case{defaults, 2, 4s}, Case{defaults, 3, 8s},
                          Case{defaults, 4, 16s}, Case{defaults, 5, 32s}, Case{defaults, 6, 60s},
                          Case{defaults, 7, 60s}, Case{defaults, 100000, 60s}, Case{kQuick, 0, 100ms},
                          Case{kQuick, 2, 400ms}, Case{kQuick, 3, 800ms}, Case{kQuick, 4, 800ms}}) {
        EXPECT_EQ(EventListener::RetryPause(c.timing, c.retry), c.pause)
            << "retry " << c.retry << " of first " << c.timing.firstRetry.count() << " ms";
    }
}

}  // namespace
